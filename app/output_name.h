// The name of the converted copy, made from the name typed.
#pragma once

#include <string>

namespace tidyline {

// The text of `name` before its first '.', then " (tidyline).txt".
std::string makeOutputName(const char* name);

}  // namespace tidyline
