#include "textio/disk_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tidyline {
namespace {

// The stream's rule: a fault is tried once more, and a second one in a row
// is final.
constexpr int kFinalFault = 2;

// A read block is a whole number of these: pages, for the system.
constexpr std::size_t kReadBlockUnit = 4096;

// The read block for a file of `fileSize` bytes: all of it and the end
// behind it, in whole pages, and at most `largest`.
std::size_t readBlockSize(std::uint64_t fileSize, std::size_t largest) {
  if (fileSize >= largest) return largest;
  std::size_t pages = static_cast<std::size_t>(fileSize) / kReadBlockUnit + 1;
  return std::min(largest, pages * kReadBlockUnit);
}

}  // namespace

DiskFile::DiskFile(Platform& system, Handle handle, Access access, std::size_t blockSize)
    : system_(system),
      handle_(handle),
      access_(access),
      largestBlockSize_(blockSize),
      blockSize_(std::min(blockSize, kFirstWriteBlockSize)) {
  if (access_ == Access::read) {
    // A file whose size can't be told gets the largest block.
    FileIdentity identity;
    blockSize_ =
        system_.identify(handle_, identity) ? readBlockSize(identity.size, blockSize) : blockSize;
  }
}

bool DiskFile::haveBlock() {
  if (!block_ && !noBlock_) {
    block_ = system_.allocateBlock(handle_, blockSize_);
    noBlock_ = !block_;
  }
  return !noBlock_;
}

std::ptrdiff_t DiskFile::read(Handle handle, char* buffer, std::size_t size) {
  if (handle != handle_ || access_ != Access::read || size == 0 || !haveBlock()) {
    return system_.read(handle, buffer, size);
  }
  if (begin_ == end_) {
    std::ptrdiff_t n = system_.read(handle_, block_.get(), blockSize_);
    // Nothing held now: the system's position is the stream's again.
    begin_ = end_ = 0;
    if (n <= 0) return n;
    end_ = static_cast<std::size_t>(n);
  }
  std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, block_.get() + begin_, n);
  begin_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool DiskFile::stepBack(Handle handle) {
  if (handle != handle_ || access_ != Access::read) return system_.stepBack(handle);
  // A read that served a byte leaves it in the block.
  if (begin_ != 0) {
    --begin_;
    return true;
  }
  // With nothing held, the system's position is the stream's.
  if (end_ == 0) return system_.stepBack(handle);
  // The byte before the block is gone and the block is unread: moving back
  // would take more than the one-byte step the system offers.
  return false;
}

std::ptrdiff_t DiskFile::writeOutOnce() {
  std::ptrdiff_t n = system_.write(handle_, block_.get() + begin_, end_ - begin_);
  if (n > 0) begin_ += static_cast<std::size_t>(n);
  if (begin_ == end_) {
    begin_ = end_ = 0;
    faultsInARow_ = 0;
  } else {
    ++faultsInARow_;
  }
  return n;
}

std::ptrdiff_t DiskFile::write(Handle handle, const char* data, std::size_t size) {
  if (handle != handle_ || access_ != Access::write || !haveBlock()) {
    return system_.write(handle, data, size);
  }
  if (faultsInARow_ >= kFinalFault) return -1;
  if (size > blockSize_ - end_) {
    // Full: what is gathered goes out first. When that fails or delivers
    // short, nothing of `data` is taken, and the stream tries again.
    if (begin_ != end_) {
      std::ptrdiff_t n = writeOutOnce();
      if (begin_ != end_) return n < 0 ? -1 : 0;
      growBlock();
    }
    if (size > blockSize_) {
      // More than a block at once: straight to the system.
      std::ptrdiff_t n = system_.write(handle_, data, size);
      faultsInARow_ = n == static_cast<std::ptrdiff_t>(size) ? 0 : faultsInARow_ + 1;
      return n;
    }
  }
  std::memcpy(block_.get() + end_, data, size);
  end_ += size;
  return static_cast<std::ptrdiff_t>(size);
}

void DiskFile::growBlock() {
  if (blockSize_ == largestBlockSize_) return;
  // Without the memory for it, the small block is kept.
  if (auto largest = system_.allocateBlock(handle_, largestBlockSize_)) {
    block_ = std::move(largest);
    blockSize_ = largestBlockSize_;
  }
}

bool DiskFile::writeOutBlock() {
  if (access_ != Access::write || !block_) return true;
  // A short write is a fault too, as in the stream: one more try.
  while (begin_ != end_ && faultsInARow_ < kFinalFault) writeOutOnce();
  return begin_ == end_;
}

bool DiskFile::close(Handle handle) {
  if (handle != handle_) return system_.close(handle);
  bool written = writeOutBlock();
  block_.reset();
  bool released = system_.close(handle);
  return written && released;
}

}  // namespace tidyline
