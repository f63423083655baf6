#include "convert/convert.h"

#include <algorithm>

namespace tidyline {
namespace {

char converted(char c) { return isBreakChar(c) ? kLf : c; }

// Converts as many of the characters `in` has available as fit in what is
// left of out's put area.
void convertAvailable(TextReader& in, TextWriter& out) {
  std::span<const char> from = in.available();
  std::span<char> to = out.room();
  std::size_t count = std::min(from.size(), to.size());
  breaksToLf(from.data(), count, to.data());
  in.consume(count);
  out.commit(count);
}

}  // namespace

void convertLineBreaks(TextFileReader& in, TextFileWriter& out) {
  char c = 0;
  // Runs until in.eof(). A get() that took a character leaves eof clear, so
  // eof() is asked only when one did not: the common case tests nothing.
  bool took = in.get(c);
  while (took || !in.eof()) {
    out.put(converted(c));
    // An output that failed for good takes nothing more: reading on would
    // only delay the report, and an endless input would never end. One test
    // a round, and a round is a fetch or a write-out, not a character: the
    // bulk conversion below holds no test of its own.
    if (out.bad()) return;
    // The same, for the rest of the chunk in hand at once. get() and put()
    // then fetch and write out exactly where they would have.
    convertAvailable(in, out);
    took = in.get(c);
  }
}

}  // namespace tidyline
