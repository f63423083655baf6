// Writing text: every LF goes out as CR LF.
#pragma once

#include <cassert>
#include <cstddef>
#include <span>

#include "platform/platform.h"
#include "textio/block_buffer.h"
#include "textio/chunk_size.h"
#include "textio/stream_state.h"

namespace tidyline {

// A buffered text-mode writer over a handle. Characters collect in a put
// area of `chunkSize` characters, which is written out, every LF as CR LF,
// when it is full and another character arrives, on flush(), and when the
// writer is closed or destroyed.
//
// A put area that can't be written out is tried once more; if that fails too,
// bad and fail are set, and the put area keeps what it holds. The flags are
// sticky, as textio/stream_state.h says; once they are cleared the writer
// writes again, what the put area kept first. Only a disk file's large
// block, after two faults in a row, writes nothing more for the rest of the
// file's life (textio/disk_block.h).
class TextWriter : public StreamState {
 public:
  explicit TextWriter(Handle handle, Platform& platform = systemPlatform(),
                      std::size_t chunkSize = kChunkSize);
  // Writes out what the put area still holds.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Appends `ch`. If the full put area can't be written out, sets bad and
  // fail and drops `ch`.
  void put(char ch) {
    if (wpos_ == wend_ && !makeRoom()) return;
    *wpos_++ = ch;
  }

  // The free part of the put area, for writing characters into in bulk:
  // commit(n) then appends the first n of them, just as n calls of put()
  // would. Empty while a flag is set, when the put area is full and before
  // it exists; put() then does what is needed.
  std::span<char> room() const { return {wpos_, static_cast<std::size_t>(wend_ - wpos_)}; }
  // Appends the first `count` characters of room(); count <= room().size()
  // (an assertion in the builds that keep them).
  void commit(std::size_t count) {
    assert(count <= room().size());
    wpos_ += count;
  }

  // Room for bytes as the file takes them (each line break already CR LF),
  // straight after what the writer has written: a disk file's large block.
  // What the put area holds goes there first, and a block with less than
  // `least` bytes free is written out, as a full put area's block is: a
  // fault then sets bad and fail, as put() does, and nothing of this call's
  // is taken. Empty without a disk file's block, while a flag is set, and
  // after such a fault. commitBytes(n) then appends the first n bytes.
  std::span<char> bytesRoom(std::size_t least);
  // Appends the first `count` bytes of bytesRoom(); count <= its size.
  void commitBytes(std::size_t count) { buffer_.wroteInPlace(count); }

  // Appends a NUL-terminated text; sets bad and fail if not all of it could
  // be placed.
  void write(const char* text);

  // Writes out the put area; a failure sets fail (and bad).
  void flush();

  // The text written from now on is in the code page numbered `codePage`,
  // which a console that shows characters reads it in (Platform::showTextIn).
  // What the put area holds goes out first, in the code page it was written
  // in; a failure to write it sets fail and bad, as flush() does.
  void showTextIn(unsigned codePage);

 protected:
  BlockBuffer& buffer() { return buffer_; }
  const BlockBuffer& buffer() const { return buffer_; }
  // Writes out the put area, trying twice. False, with bad and fail set, when
  // it stays undelivered. Once bad is set, never calls the platform again
  // and returns false: what the put area holds is lost.
  bool writeOut();
  // Forgets the put area.
  void resetOutput();
  // Adds state flags and empties room(), so that put() takes the slow path,
  // which honours them, until they are cleared. The one way to set a flag.
  void addFlags(unsigned flags) {
    setFlags(flags);
    placePut(wpos_);
  }

 private:
  // The slow path of put(): honours the flags and writes out a full put
  // area. True when the put area then has room; otherwise the flags say why.
  bool makeRoom();
  // Honours the flags and readies the put area: false, with the flags set,
  // when nothing may be written.
  bool mayWrite();
  // The put area, allocated on first use; false when memory is short.
  bool preparePutArea();
  bool writeOutOnce();
  // Removes from the put area the characters whose bytes a short write
  // delivered.
  void dropDelivered(std::size_t bytes);
  // Moves the put position to `pos` in the put area and sets the end of the
  // room: the end of the put area, or `pos` while a flag is set. Every
  // change of the put position but put()'s and commit()'s goes through here.
  void placePut(char* pos) {
    wpos_ = pos;
    wend_ = anyFlag() || !putArea_ ? pos : putArea_ + chunkSize_;
  }

  BlockBuffer buffer_;
  std::size_t chunkSize_;
  char* putArea_ = nullptr;  // the put area; the translated bytes follow it
  char* wpos_ = nullptr;
  // End of the room for the inline put(); equal to wpos_ while a flag is set
  // (and until put() has been called after clear()) or before the put area
  // exists, so that put() takes the slow path.
  char* wend_ = nullptr;
  // The first character of the put area is an LF whose CR is already out.
  bool crDelivered_ = false;
};

}  // namespace tidyline
