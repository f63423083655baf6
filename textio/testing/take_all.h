// A test helper: everything a reader gives before any flag stops it.
#pragma once

#include <string>

#include "textio/text_reader.h"

namespace tidyline::testing {

// Takes characters with get(char&) while it takes one, and returns them:
// everything up to the end of input, or up to whatever flag stops it. (A loop
// that waits for eof instead would never end on fail alone.)
inline std::string takeAll(TextReader& reader) {
  std::string text;
  char ch = 0;
  while (reader.get(ch)) text += ch;
  return text;
}

}  // namespace tidyline::testing
