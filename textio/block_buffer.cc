#include "textio/block_buffer.h"

#include <new>

namespace tidyline {

Handle BlockBuffer::detach() {
  Handle handle = handle_;
  handle_ = kNoHandle;
  storage_.reset();
  return handle;
}

char* BlockBuffer::storage() {
  if (!storage_) storage_.reset(new (std::nothrow) char[capacity_]);
  return storage_.get();
}

}  // namespace tidyline
