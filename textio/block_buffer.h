// The handle and the block of memory behind one stream.
#pragma once

#include <cstddef>
#include <memory>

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

  Platform& platform() const { return platform_; }
  Handle handle() const { return handle_; }
  bool hasHandle() const { return handle_ != kNoHandle; }
  void attach(Handle handle) { handle_ = handle; }
  // Forgets the handle and frees the block; returns the handle.
  Handle detach();

  // The block, allocated on the first call; nullptr when memory is short.
  char* storage();

 private:
  Platform& platform_;
  Handle handle_;
  std::size_t capacity_;
  std::unique_ptr<char[]> storage_;
};

}  // namespace tidyline
