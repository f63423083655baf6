#include "textio/disk_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tidyline {
namespace {

// A read block is a whole number of these, and a full write block goes out
// in them: pages, for the system, which then copies no part page.
constexpr std::size_t kPageSize = 4096;

// The read block for a file of `fileSize` bytes: all of it and the end
// behind it, in whole pages, and at most `largest`.
std::size_t readBlockSize(std::uint64_t fileSize, std::size_t largest) {
  if (fileSize >= largest) return largest;
  std::size_t pages = static_cast<std::size_t>(fileSize) / kPageSize + 1;
  return std::min(largest, pages * kPageSize);
}

}  // namespace

std::unique_ptr<DiskReadBlock> DiskReadBlock::make(Platform& system, Handle handle,
                                                   std::size_t largest) {
  // A file whose size can't be told gets the largest block.
  FileIdentity identity;
  std::size_t size =
      system.identify(handle, identity) ? readBlockSize(identity.size, largest) : largest;
  auto block = system.allocateBlock(handle, size);
  if (!block) return nullptr;
  return std::make_unique<DiskReadBlock>(system, handle, std::move(block), size);
}

DiskReadBlock::DiskReadBlock(Platform& system, Handle handle, std::unique_ptr<char[]> block,
                             std::size_t size)
    : system_(system), handle_(handle), block_(std::move(block)), size_(size) {}

std::ptrdiff_t DiskReadBlock::read(char* buffer, std::size_t size) {
  if (begin_ == end_) {
    std::ptrdiff_t n = system_.read(handle_, block_.get(), size_);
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

char* DiskReadBlock::readInPlace(std::size_t size) {
  if (end_ - begin_ <= size) return nullptr;
  char* bytes = block_.get() + begin_;
  begin_ += size;
  return bytes;
}

bool DiskReadBlock::stepBack() {
  // A read that served a byte leaves it in the block.
  if (begin_ != 0) {
    --begin_;
    return true;
  }
  // With nothing held, the system's position is the stream's.
  if (end_ == 0) return system_.stepBack(handle_);
  // The byte before the block is gone and the block is unread: moving back
  // would take more than the one-byte step the system offers.
  return false;
}

std::unique_ptr<DiskWriteBlock> DiskWriteBlock::make(Platform& system, Handle handle,
                                                     std::size_t largest) {
  std::size_t first = std::min(largest, kFirstSize);
  auto block = system.allocateBlock(handle, first);
  if (!block) return nullptr;
  return std::make_unique<DiskWriteBlock>(system, handle, std::move(block), first, largest);
}

DiskWriteBlock::DiskWriteBlock(Platform& system, Handle handle, std::unique_ptr<char[]> first,
                               std::size_t firstSize, std::size_t largest)
    : system_(system),
      handle_(handle),
      block_(std::move(first)),
      size_(firstSize),
      largest_(largest) {}

bool DiskWriteBlock::send(std::size_t count) {
  std::ptrdiff_t n = system_.write(handle_, block_.get() + begin_, count);
  if (n > 0) {
    begin_ += static_cast<std::size_t>(n);
    delivered_ += static_cast<std::uint64_t>(n);
  }
  if (begin_ == end_) begin_ = end_ = 0;
  return n == static_cast<std::ptrdiff_t>(count);
}

bool DiskWriteBlock::sendGathered() { return send(end_ - begin_); }

bool DiskWriteBlock::makeRoom() {
  // Up to the last page boundary of the file that what is gathered reaches;
  // all of it when it reaches none.
  std::size_t gathered = end_ - begin_;
  std::size_t toBoundary = (kPageSize - delivered_ % kPageSize) % kPageSize;
  std::size_t count = gathered;
  if (gathered >= toBoundary + kPageSize)
    count = toBoundary + (gathered - toBoundary) / kPageSize * kPageSize;
  if (!send(count)) return false;
  // The rest, less than a page, starts the block again.
  std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  grow();
  return true;
}

std::ptrdiff_t DiskWriteBlock::write(const char* data, std::size_t size) {
  if (faults_.final()) return -1;
  if (size > size_ - end_) {
    // Full: what is gathered goes out first. When that fails or delivers
    // short, nothing of `data` is taken, and the stream tries again.
    if (begin_ != end_ && !faults_.note(makeRoom())) return -1;
    if (size > size_ - end_) {
      // More than the block holds: what it kept goes first.
      if (begin_ != end_ && !faults_.note(sendGathered())) return -1;
      // More than a block at once: straight to the system.
      std::ptrdiff_t n = system_.write(handle_, data, size);
      faults_.note(n == static_cast<std::ptrdiff_t>(size));
      return n;
    }
  }
  std::memcpy(block_.get() + end_, data, size);
  end_ += size;
  return static_cast<std::ptrdiff_t>(size);
}

char* DiskWriteBlock::writeInPlace(std::size_t size) {
  if (faults_.final() || size > size_ - end_) return nullptr;
  return block_.get() + end_;
}

std::span<char> DiskWriteBlock::free() {
  if (faults_.final()) return {};
  return {block_.get() + end_, size_ - end_};
}

bool DiskWriteBlock::empty() {
  if (begin_ == end_) {
    grow();
    return true;
  }
  return faults_.retry([this] { return makeRoom(); });
}

void DiskWriteBlock::grow() {
  if (size_ == largest_) return;
  if (auto largest = system_.allocateBlock(handle_, largest_)) {
    std::memcpy(largest.get(), block_.get(), end_);
    block_ = std::move(largest);
    size_ = largest_;
  }
}

bool DiskWriteBlock::writeOut() {
  if (begin_ == end_) return true;
  // A short write is a fault too, as in the stream: one more try.
  return faults_.retry([this] { return sendGathered(); });
}

}  // namespace tidyline
