#include "convert/convert.h"

namespace tidyline {

bool isBreakChar(char c) { return c == '\r' || c == '\f'; }

void convertLineBreaks(TextFileReader& in, TextFileWriter& out) {
  char c = 0;
  in.get(c);
  while (!in.eof()) {
    out.put(isBreakChar(c) ? '\n' : c);
    in.get(c);
  }
}

}  // namespace tidyline
