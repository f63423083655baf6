// The handle and the storage behind one stream.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "platform/platform.h"
#include "textio/disk_block.h"

namespace tidyline {

// Owns the stream's storage of `capacity` bytes (its chunk and what the
// stream keeps beside it), allocated by the platform on first use, and the
// handle a stream works on, with the large block of a named disk file
// (textio/disk_block.h). The stream's calls on the handle go through
// here: through the large block when there is one, else one system call each.
class BlockBuffer {
 public:
  BlockBuffer(Platform& platform, Handle handle, std::size_t capacity)
      : platform_(platform), file_{handle, nullptr, nullptr}, capacity_(capacity) {}
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // The platform below: for opening files and telling what a handle is.
  Platform& platform() const { return platform_; }
  Handle handle() const { return file_.handle; }
  bool hasHandle() const { return file_.handle != kNoHandle; }
  // Takes on `handle`, a file opened by name for `access`, in place of
  // whatever was there: a disk file is then read or written through a large
  // block of at most `diskBlockSize` bytes. Standard input and output, pipes
  // and devices keep one system call per call here (what is left unread
  // there belongs to the next reader), as does a disk file when the memory
  // for its block is short.
  void attachFile(Handle handle, Access access, std::size_t diskBlockSize);

  // As the platform's calls on the handle.
  std::ptrdiff_t read(char* buffer, std::size_t size) {
    return file_.reading ? file_.reading->read(buffer, size)
                         : platform_.read(file_.handle, buffer, size);
  }
  bool stepBack() {
    return file_.reading ? file_.reading->stepBack() : platform_.stepBack(file_.handle);
  }
  std::ptrdiff_t write(const char* data, std::size_t size) {
    return file_.writing ? file_.writing->write(data, size)
                         : platform_.write(file_.handle, data, size);
  }
  // A read and a write made in place in a disk file's large block, with
  // no copy (DiskReadBlock::readInPlace, DiskWriteBlock::writeInPlace and
  // gathered). nullptr without a block or when the block can't: read() and
  // write() then do the work.
  char* readInPlace(std::size_t size) {
    return file_.reading ? file_.reading->readInPlace(size) : nullptr;
  }
  char* writeInPlace(std::size_t size) {
    return file_.writing ? file_.writing->writeInPlace(size) : nullptr;
  }
  void wroteInPlace(std::size_t size) { file_.writing->gathered(size); }
  // A disk file's large blocks for reading and for writing in bulk
  // (DiskReadBlock::held and skip, DiskWriteBlock::free, gathered and
  // empty): empty, and false, without them.
  bool writesThroughBlock() const { return file_.writing != nullptr; }
  std::span<const char> heldInput() const {
    return file_.reading ? file_.reading->held() : std::span<const char>{};
  }
  void skipInput(std::size_t count) { file_.reading->skip(count); }
  std::span<char> freeOutput() { return file_.writing ? file_.writing->free() : std::span<char>{}; }
  bool emptyOutput() { return file_.writing && file_.writing->empty(); }

  // Writes out what a disk file's large block gathered; false unless all of
  // it reached the system.
  bool writeOutFile() { return !file_.writing || file_.writing->writeOut(); }
  // Releases the handle, forgets it with its large block (what that still
  // holds is lost: writeOutFile() first), and frees the stream's storage.
  // False when the system reports a failure.
  bool release();

  // The storage, allocated on the first call; nullptr when memory is short.
  char* storage();

 private:
  // The handle with its large block: taken on and forgotten together, so no
  // block outlives the file it was made for.
  struct File {
    Handle handle = kNoHandle;
    std::unique_ptr<DiskReadBlock> reading;
    std::unique_ptr<DiskWriteBlock> writing;
  };

  Platform& platform_;
  File file_;
  std::size_t capacity_;
  std::unique_ptr<char[]> storage_;
};

}  // namespace tidyline
