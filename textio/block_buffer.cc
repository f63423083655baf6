#include "textio/block_buffer.h"

namespace tidyline {

Handle BlockBuffer::detach() {
  Handle handle = handle_;
  handle_ = kNoHandle;
  storage_.reset();
  return handle;
}

char* BlockBuffer::storage() {
  if (!storage_) storage_ = platform_.allocateBlock(handle_, capacity_);
  return storage_.get();
}

}  // namespace tidyline
