// How tests print the line-break routines' values in their messages.
#pragma once

#include <ostream>

#include "linebreaks/instruction_set.h"

namespace tidyline {

// A row of the instruction sets' table, by its name.
inline void PrintTo(const InstructionSet* set, std::ostream* out) { *out << set->name; }

}  // namespace tidyline
