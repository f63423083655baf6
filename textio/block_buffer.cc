#include "textio/block_buffer.h"

namespace tidyline {

void BlockBuffer::attachFile(Handle handle, Access access) {
  handle_ = handle;
  // Standard input and output, pipes and devices keep one system call per
  // platform call: what is left unread there belongs to the next reader.
  std::size_t size = platform_.diskBlockSize();
  if (size != 0 && platform_.classify(handle) == DeviceKind::disk) {
    diskFile_ = std::make_unique<DiskFile>(platform_, handle, access, size);
  }
}

bool BlockBuffer::release() {
  bool released = platform().close(handle_);
  handle_ = kNoHandle;
  storage_.reset();
  diskFile_.reset();
  return released;
}

char* BlockBuffer::storage() {
  if (!storage_) storage_ = platform_.allocateBlock(handle_, capacity_);
  return storage_.get();
}

}  // namespace tidyline
