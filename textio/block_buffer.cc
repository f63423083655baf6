/*
 * Pairs a stream's handle with a large block if it is a disk file, and manages the stream's
 * storage.
 */
#include "textio/block_buffer.h"

#include <utility>

namespace tidyline {

void BlockBuffer::attachFile(Handle handle, Access access, std::size_t diskBlockSize) {
  File file{handle, nullptr, nullptr};
  if (platform_.classify(handle) == DeviceKind::disk) {
    if (access == Access::read) {
      file.reading = DiskReadBlock::make(platform_, handle, diskBlockSize);
    } else {
      file.writing = DiskWriteBlock::make(platform_, handle, diskBlockSize);
    }
  }
  // Replaces the old handle and blocks together, without closing that handle.
  file_ = std::move(file);
}

bool BlockBuffer::release() {
  bool released = platform_.close(file_.handle);
  file_ = File{};
  storage_.reset();
  return released;
}

char* BlockBuffer::storage() {
  // After a failed allocation the next call tries again.
  if (!storage_) storage_ = platform_.allocateBlock(file_.handle, capacity_);
  return storage_.get();
}

}  // namespace tidyline
