#include "convert/convert.h"

namespace tidyline {

bool isBreakChar(char c) { return c == '\r' || c == '\f'; }

void convertLineBreaks(TextFileReader& in, TextFileWriter& out) {
  char c = 0;
  // Runs until in.eof(). A get() that took a character leaves eof clear, so
  // eof() is asked only when one did not: the common case tests nothing.
  bool took = in.get(c);
  while (took || !in.eof()) {
    out.put(isBreakChar(c) ? '\n' : c);
    took = in.get(c);
  }
}

}  // namespace tidyline
