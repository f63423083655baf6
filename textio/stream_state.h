// The state flags through which every stream reports trouble.
#pragma once

namespace tidyline {

class TextReader;
class TextWriter;

// Three sticky flags, all clear while a stream is usable. The one account of
// them; the streams' headers say only which of their operations set which.
//   eof  - a read found no more input (readers only);
//   fail - an operation failed: an open, a read that took nothing, a close,
//          or any read or write tried while a flag was already set;
//   bad  - data was lost: a write that was not delivered, tried twice, or
//          reading the input failed.
// A set flag stays set: while any is, every read and write sets fail and
// does nothing. A reader holds back the characters it had fetched, a writer
// keeps its put area, and while bad is set writes nothing to its handle.
// Two things clear them: clear(), and a successful close() of a file stream
// (text_file.h). The stream then goes on with what it held back or kept.
class StreamState {
 public:
  bool eof() const { return (flags_ & kEof) != 0; }
  // True when fail or bad is set.
  bool fail() const { return (flags_ & (kFail | kBad)) != 0; }
  bool bad() const { return (flags_ & kBad) != 0; }
  void clear() { flags_ = 0; }

 protected:
  enum : unsigned { kEof = 1, kFail = 2, kBad = 4 };

  bool anyFlag() const { return flags_ != 0; }

 private:
  // Only the reader and the writer set flags, each with its own addFlags(),
  // which also closes its inline fast path: a stream derived from them can't
  // set a flag and leave that path open.
  friend class TextReader;
  friend class TextWriter;
  void setFlags(unsigned flags) { flags_ |= flags; }

  unsigned flags_ = 0;
};

}  // namespace tidyline
