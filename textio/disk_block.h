// Named disk files read and written in large system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/platform.h"
#include "textio/faults_in_a_row.h"

namespace tidyline {

// The largest block a named disk file is read or written through. Chosen by
// measurement, converting 256 MiB with blocks of 64 KiB to 1 MiB: the system
// time falls up to 512 KiB and no further, and a conversion's two blocks (one
// in, one out) leave its peak resident size under 2 MiB.
inline constexpr std::size_t kDiskBlockSize = std::size_t{512} * 1024;

// The large block a stream reads one named disk file through. The stream
// still asks for one 512-byte chunk at a time; here those asks become one
// system call per block: a read is served from the block, which one large
// read fills when it is used up, and the step back by one byte moves inside
// it. A failed fill is reported on the read that made it, and nothing is
// held then.
//
// The block is no larger than the file needs: one sized to what the file
// holds, in whole pages, up to the largest. A small file so takes no large
// allocation.
class DiskReadBlock {
 public:
  // The block for the file open as `handle` on `system`, at most `largest`
  // bytes; nullptr when the memory for it is short.
  static std::unique_ptr<DiskReadBlock> make(Platform& system, Handle handle, std::size_t largest);

  DiskReadBlock(Platform& system, Handle handle, std::unique_ptr<char[]> block, std::size_t size);
  DiskReadBlock(const DiskReadBlock&) = delete;
  DiskReadBlock& operator=(const DiskReadBlock&) = delete;

  // As Platform::read on the handle.
  std::ptrdiff_t read(char* buffer, std::size_t size);
  // As a read of `size` bytes that the block holds, handed out where they
  // lie instead of copied: they are the caller's to change until its next
  // call here. Only while the block holds at least one byte after them, so
  // that the next read, of one byte too, needs no system call and the step
  // back stays inside the block; otherwise nullptr, and nothing is taken:
  // read() then does the work. Never calls the system.
  char* readInPlace(std::size_t size);
  // The bytes the block holds that no read has served, where they lie, for
  // a caller that takes them in bulk: skip(n) then takes the first n of them
  // as a read of n bytes would. Never calls the system.
  std::span<const char> held() const { return {block_.get() + begin_, end_ - begin_}; }
  void skip(std::size_t count) { begin_ += count; }
  // As Platform::stepBack on the handle: inside the block after a read;
  // through the system while the block holds nothing; false when the byte
  // before the block is wanted, which the system's one-byte step can't give.
  bool stepBack();

 private:
  Platform& system_;
  Handle handle_;
  std::unique_ptr<char[]> block_;
  std::size_t size_;
  // The next byte to serve and the end of what the last fill brought.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The large block a stream writes one named disk file through: each chunk
// the stream writes is gathered in it, and the block goes out in one large
// write when the next chunk doesn't fit, and on writeOut(). A full block goes
// out up to the last page boundary of the file it reaches, and what lies
// beyond (less than a page) starts the block again: the system then copies
// whole pages. A chunk larger than the block goes straight out.
//
// A system call that fails or writes short is reported on the stream's call
// during which it was made, and nothing of that call's data is taken: the
// stream's one retry then makes the system call again, so no byte is doubled
// or dropped. The streams' rule (FaultsInARow) holds for the file's whole
// life: after a second fault in a row no system write is made again.
//
// The first block is small, and the largest takes its place once it has been
// written out full: a small file takes no large allocation, and touches no
// fresh memory beyond what its bytes fill.
class DiskWriteBlock {
 public:
  static constexpr std::size_t kFirstSize = std::size_t{16} * 1024;

  // The block for the file open as `handle` on `system`, growing up to
  // `largest` bytes; nullptr when the memory for the first is short.
  static std::unique_ptr<DiskWriteBlock> make(Platform& system, Handle handle, std::size_t largest);

  DiskWriteBlock(Platform& system, Handle handle, std::unique_ptr<char[]> first,
                 std::size_t firstSize, std::size_t largest);
  DiskWriteBlock(const DiskWriteBlock&) = delete;
  DiskWriteBlock& operator=(const DiskWriteBlock&) = delete;

  // As Platform::write on the handle.
  std::ptrdiff_t write(const char* data, std::size_t size);
  // Where in the block up to `size` bytes can be written in place: the
  // caller puts its bytes there, then gathered() takes them as a write() of
  // them would. nullptr when the block has no free space for them without a
  // system call, or when no write may be made; write() then does the work.
  // Never calls the system.
  char* writeInPlace(std::size_t size);
  // Takes the first `size` bytes written in place as written; size <= the
  // size writeInPlace() was asked for, or than free() holds.
  void gathered(std::size_t size) { end_ += size; }
  // The block's free space after what is gathered, for bytes written in
  // place (then gathered()); empty when no write may be made. Never calls
  // the system.
  std::span<char> free();
  // Writes out what is gathered as a full block goes out, trying once more
  // after a fault, and then puts the largest block in the place of the
  // first, so that free() is all of the block but less than a page. False
  // unless what was to go reached the system.
  bool empty();
  // Writes out what is gathered, trying once more after a fault. False
  // unless all of it reached the system.
  bool writeOut();

 private:
  // One system write of the first `count` bytes gathered; true when all of
  // them went. A short write's bytes are no longer held.
  bool send(std::size_t count);
  // send() of all that is gathered.
  bool sendGathered();
  // Sends what is gathered up to the file's last page boundary in it (all of
  // it, when it reaches none), grows the block, and moves the rest to its
  // start; true when what was to go went.
  bool makeRoom();
  // Puts the largest block in the place of the first, with what the first
  // holds (from its start: begin_ is 0); without the memory for it, the
  // first is kept.
  void grow();

  Platform& system_;
  Handle handle_;
  std::unique_ptr<char[]> block_;
  std::size_t size_;
  std::size_t largest_;
  // The first byte not yet delivered and the end of what is gathered.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The bytes the system has taken: where in the file the block starts.
  std::uint64_t delivered_ = 0;
  FaultsInARow faults_;
};

}  // namespace tidyline
