// Named disk files read and written in large system calls.
#pragma once

#include <cstddef>
#include <memory>

#include "textio/platform.h"

namespace tidyline {

// The platform's calls on one file opened by name that is a disk file,
// carried out through a large block of its own. The streams still make one
// platform call per 512-byte chunk; here those calls become one system call
// per block:
//   - a read is served from the block, which one large read fills when it is
//     used up; the step back by one byte moves inside it;
//   - a write is gathered in the block, which goes out in one large write
//     when the next write doesn't fit, and on close.
// A system call that fails or writes short is reported on the platform call
// during which it was made, and nothing of that call's data is taken: the
// stream's one retry then makes the system call again, so no byte is doubled
// or dropped. As in the streams, a second fault in a row is final: no system
// write is made again, and close() fails. Whatever the block holds when the
// file is closed is written out first, and close() fails unless all of it
// reached the system.
// Every other call goes to the platform below as it is. When the block can't
// be had, every call does.
//
// The block is no larger than the file needs: a file read gets one sized to
// what it holds (up to `blockSize`); a file written starts with a small one,
// which `blockSize` replaces once it has been written out full. A small file
// so takes no large allocation, and touches no fresh memory beyond what its
// bytes fill.
class DiskFile final : public Platform {
 public:
  // The first block of a file written.
  static constexpr std::size_t kFirstWriteBlockSize = std::size_t{16} * 1024;

  DiskFile(Platform& system, Handle handle, Access access, std::size_t blockSize);
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  ~DiskFile() = default;

  // Writes out what the block gathered, trying once more after a fault.
  // False unless all of it reached the system.
  bool writeOutBlock();

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override;
  bool stepBack(Handle handle) override;
  bool close(Handle handle) override;

  Handle openFile(const char* name, Access access, bool& created) override {
    return system_.openFile(name, access, created);
  }
  bool identify(Handle handle, FileIdentity& identity) override {
    return system_.identify(handle, identity);
  }
  bool empty(Handle handle) override { return system_.empty(handle); }
  DeviceKind classify(Handle handle) override { return system_.classify(handle); }
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override {
    return system_.allocateBlock(handle, size);
  }
  std::size_t diskBlockSize() override { return system_.diskBlockSize(); }
  Handle standardInput() override { return system_.standardInput(); }
  Handle standardOutput() override { return system_.standardOutput(); }

 private:
  // The block, allocated on first use; false when memory is short.
  bool haveBlock();
  // Sends the gathered bytes in one system call and returns its result. A
  // short write's bytes are no longer held; an error or a short write counts
  // as a fault.
  std::ptrdiff_t writeOutOnce();
  // Puts the largest block in the place of the empty small one.
  void growBlock();

  Platform& system_;
  Handle handle_;
  Access access_;
  std::size_t largestBlockSize_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  bool noBlock_ = false;
  // Reading: the next byte to serve and the end of what the last fill
  // brought. Writing: the first byte not yet delivered and the end of what
  // is gathered.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int faultsInARow_ = 0;
};

}  // namespace tidyline
