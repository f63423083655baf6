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

// The least room in out's block worth converting into: below it the block
// goes out first.
constexpr std::size_t kLeastRoom = 256;

// Converts what in's disk block holds straight into out's, in one pass over
// the bytes as the files hold them (lineBreaksToCrLf()): the bytes the
// get() and put() loop would have fetched and put, through no chunk. Stops
// at a Ctrl-Z and at a CR that ends what the block holds, which get() then
// takes; does nothing unless both are disk files read and written through
// blocks.
void convertInBulk(TextReader& in, TextWriter& out) {
  for (;;) {
    std::span<const char> from = in.bytesAhead();
    if (from.empty()) return;
    std::span<char> to = out.bytesRoom(kLeastRoom);
    if (to.empty()) return;
    std::size_t count = std::min(from.size(), (to.size() - kCrLfSlack) / 2);
    CrLfProgress did = lineBreaksToCrLf(from.data(), count, to.data());
    in.takeBytes(did.taken);
    out.commitBytes(static_cast<std::size_t>(did.end - to.data()));
    if (did.taken == 0 || (did.taken != count && from[did.taken] == kCtrlZ)) return;
  }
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
    convertInBulk(in, out);
    if (out.bad()) return;
    took = in.get(c);
  }
}

}  // namespace tidyline
