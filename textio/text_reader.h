// Reading text: CR LF arrives as LF, a Ctrl-Z ends the input.
#pragma once

#include <cassert>
#include <cstddef>
#include <span>

#include "platform/platform.h"
#include "textio/block_buffer.h"
#include "textio/chunk_size.h"
#include "textio/stream_state.h"

namespace tidyline {

class TextWriter;

// A buffered text-mode reader over a handle. Input is fetched in chunks of
// `chunkSize` bytes and translated on the way in:
//   - CR LF reads as LF wherever the chunk boundaries fall; every other CR
//     reads as CR;
//   - a Ctrl-Z (0x1A) ends the input of a disk file or pipe for good; on a
//     character device it ends only the chunk it is in.
// The end of input, a read error and a broken pipe all end the input: eof is
// set, fail too when the operation took nothing, and bad too after a read
// error. The flags are sticky, as textio/stream_state.h says.
class TextReader : public StreamState {
 public:
  explicit TextReader(Handle handle, TextWriter* tie = nullptr,
                      Platform& platform = systemPlatform(), std::size_t chunkSize = kChunkSize);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Takes the next character into `ch` and returns true. At the end of input
  // sets eof and fail, leaves `ch` as it was and returns false. A character
  // taken means eof is clear, so a loop may skip testing it then.
  bool get(char& ch) {
    if (rpos_ == rend_ && !refill()) return false;
    ch = *rpos_++;
    return true;
  }

  // The characters the get area holds, next first, for taking in bulk:
  // consume(n) then takes the first n of them, just as n calls of get(char&)
  // would. Empty while a flag is set, and whenever get(char&) has something
  // to do first: a fetch, or giving back what flags held back.
  std::span<const char> available() const {
    return {rpos_, static_cast<std::size_t>(rend_ - rpos_)};
  }
  // Takes `count` characters of available(); count <= available().size()
  // (an assertion in the builds that keep them).
  void consume(std::size_t count) {
    assert(count <= available().size());
    rpos_ += count;
  }

  // The bytes ahead as a disk file holds them, untranslated, for a caller
  // that translates them itself: those its large block holds that no fetch
  // has taken. takeBytes(n) then takes the first n, and get() goes on after
  // them. The caller stands for their translation: it never takes a CR that
  // ends them, whose LF may come after them, nor a Ctrl-Z, which ends the
  // input when get() meets it; and an LF first follows no CR that the
  // stream has given. Empty unless the get area is empty, no flag is set,
  // nothing is held back and the input goes on (no tie, no look-ahead).
  // Makes no system call: a fetch refills the block.
  std::span<const char> bytesAhead() const;
  // Takes `count` bytes of bytesAhead(); count <= bytesAhead().size().
  void takeBytes(std::size_t count) {
    assert(count <= bytesAhead().size());
    buffer_.skipInput(count);
  }

  // Takes characters into `buffer` until limit - 1 are taken, the delimiter
  // is next (it is left unread), or the input ends. Writes a terminating NUL
  // whenever limit > 0. The end of input sets eof, and fail when nothing was
  // taken.
  void get(char* buffer, int limit, char delimiter);

  // Drops up to `count` characters, stopping after the delimiter if it comes
  // among them. The end of input sets eof, and fail when nothing was dropped.
  void ignore(int count, char delimiter);

  // Drops what the get area holds and, on a console, what the user has
  // typed and the stream hasn't read (Platform::dropTypedAhead): the next
  // read takes only what is typed from now on. Flags stay as they are.
  void dropTypedAhead();

 protected:
  BlockBuffer& buffer() { return buffer_; }
  const BlockBuffer& buffer() const { return buffer_; }
  // Forgets the get area and everything learnt about the handle.
  void resetInput();
  // Adds state flags, and holds back the characters still in the get area
  // until they are cleared: the get area is empty whenever a flag is set, so
  // that get() needs no flag test of its own. The one way to set a flag.
  void addFlags(unsigned flags);

 private:
  static constexpr int kDropCr = -1;

  // The slow path of get(char&): honours the flags and fetches. True when the
  // get area then holds a character; otherwise the flags say why.
  bool refill();
  // Gives back the characters that flags held back, now cleared; true if any.
  bool releaseHeld();
  void setEndOfInput(bool nothingTaken);
  // Writes out the tied writer when the get area holds nothing: the reader
  // may be about to wait for input.
  void flushTieIfEmpty();
  // Refills the get area with the next translated chunk; false when the
  // fetch yields no character.
  bool fetch();
  // Reads the next chunk into the stream's own storage, the byte held over
  // first, and points `chunk` at it; returns its size, 0 when nothing came.
  std::size_t copyChunk(char*& chunk);
  std::size_t translateChunk(char* chunk, std::size_t count);
  // Decides a CR that ends a chunk by reading one more byte. Returns the
  // character to store, or kDropCr.
  int resolveTrailingCr(bool nothingStored);
  // Reads from the platform, noting an error or, on a disk file, the end of
  // the file as the end of the input.
  std::ptrdiff_t readInput(char* buffer, std::size_t size);
  void noteReadError();

  BlockBuffer buffer_;
  std::size_t chunkSize_;
  TextWriter* tie_;
  // The get area: empty whenever a flag is set.
  char* rpos_ = nullptr;
  char* rend_ = nullptr;
  char* heldEnd_ = nullptr;  // the get area's end while flags hold it back

  // What the translation knows about the handle.
  bool kindKnown_ = false;
  DeviceKind kind_ = DeviceKind::disk;
  // Ctrl-Z on a disk file or pipe, the end of a disk file, or a read error.
  bool inputEnded_ = false;
  bool readError_ = false;
  bool hasLookahead_ = false;
  char lookahead_ = 0;
};

}  // namespace tidyline
