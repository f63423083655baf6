// The byte rule written as plainly as possible, for comparing against the
// streams and the pass. It shares no code with them.
#pragma once

#include <string>

namespace tidyline::testing {

// The bytes tidyline must write for a file holding `input`: nothing from the
// first 0x1A on; CR LF, a lone CR, a lone LF and FF each become CR LF; every
// other byte stays.
inline std::string referenceConversion(const std::string& input) {
  std::string output;
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\x1A') break;
    if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
      output += "\r\n";
      ++i;
    } else if (c == '\r' || c == '\n' || c == '\f') {
      output += "\r\n";
    } else {
      output += c;
    }
  }
  return output;
}

}  // namespace tidyline::testing
