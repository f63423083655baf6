// The handle and the block of memory behind one stream.
#pragma once

#include <cstddef>
#include <memory>

#include "textio/disk_file.h"
#include "textio/platform.h"

namespace tidyline {

inline constexpr std::size_t kBlockSize = 512;

// Owns a block of `capacity` bytes, allocated by the platform on first use,
// and remembers the handle a stream works on.
class BlockBuffer {
 public:
  BlockBuffer(Platform& platform, Handle handle, std::size_t capacity)
      : platform_(platform), handle_(handle), capacity_(capacity) {}
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // The platform the stream calls: for a disk file opened by name, its
  // large block in front of the platform below.
  Platform& platform() const { return diskFile_ ? *diskFile_ : platform_; }
  Handle handle() const { return handle_; }
  bool hasHandle() const { return handle_ != kNoHandle; }
  // Takes on `handle`, a file opened by name for `access`: a disk file is
  // then read or written through a large block (textio/disk_file.h).
  void attachFile(Handle handle, Access access);
  // Writes out what a disk file's large block gathered; false unless all of
  // it reached the system.
  bool writeOutFile() { return !diskFile_ || diskFile_->writeOutBlock(); }
  // Releases the handle (what the large block holds is written out first),
  // forgets it and frees the blocks. False when the system reports a failure
  // of either.
  bool release();

  // The block, allocated on the first call; nullptr when memory is short.
  char* storage();

 private:
  Platform& platform_;
  Handle handle_;
  std::size_t capacity_;
  std::unique_ptr<char[]> storage_;
  std::unique_ptr<DiskFile> diskFile_;
};

}  // namespace tidyline
