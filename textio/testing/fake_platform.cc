/*
 * Plays the operating system in memory. Names map to shared files, and a handle is an index into a
 * table of open entries, each with its own position, name and volume, so handles on one file share
 * its content but not their place in it. Reads, writes and most other handle calls fetch their
 * entry through one checked lookup that rejects a closed handle. Reads and writes then ask whether
 * the entry is a fault target, and that decides whether the call gets a number, which is matched
 * against the failures a test has set up.
 */
#include "textio/testing/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tidyline::testing {

void FakePlatform::addFile(const std::string& name, std::string content, DeviceKind kind) {
  auto file = std::make_shared<File>();
  file->content = std::move(content);
  file->kind = kind;
  file->number = nextNumber_++;
  // Putting a file under a name in use replaces just that name's entry: links and open handles
  // keep the old file.
  files_[name] = std::move(file);
}

void FakePlatform::addDirectory(const std::string& name) {
  auto file = std::make_shared<File>();
  file->directory = true;
  file->number = nextNumber_++;
  files_[name] = std::move(file);
}

void FakePlatform::addLink(const std::string& name, const std::string& target) {
  files_[name] = files_.at(target);
}

void FakePlatform::addView(const std::string& name, const std::string& target) {
  addLink(name, target);
  // Open entries start on volume 1, so the same file number now shows up under two volumes.
  volumes_[name] = 2;
}

const std::string& FakePlatform::contentOf(const std::string& name) const {
  return files_.at(name)->content;
}

Handle FakePlatform::addHandle(std::shared_ptr<File> file, std::string name) {
  OpenFile open{std::move(file), std::move(name)};
  if (reuseHandles) {
    auto closed =
        std::find_if(handles_.begin(), handles_.end(), [](const OpenFile& f) { return !f.open; });
    if (closed != handles_.end()) {
      *closed = std::move(open);
      return static_cast<Handle>(closed - handles_.begin());
    }
  }
  handles_.push_back(std::move(open));
  return static_cast<Handle>(handles_.size() - 1);
}

// The entry's name stays empty, so openFiles() leaves it out, and a set faultTarget doesn't match
// it.
Handle FakePlatform::openStream(std::string content, DeviceKind kind) {
  auto file = std::make_shared<File>();
  file->content = std::move(content);
  file->kind = kind;
  file->number = nextNumber_++;
  return addHandle(std::move(file));
}

const std::string& FakePlatform::writtenTo(Handle handle) const {
  // Skips at(), so a test can still look at the output after the stream has closed its handle.
  return handles_.at(static_cast<std::size_t>(handle)).file->content;
}

FakePlatform::OpenFile& FakePlatform::at(Handle handle) {
  // kNoHandle (-1) turns into a huge index here, so the vector's at() throws std::out_of_range.
  OpenFile& open = handles_.at(static_cast<std::size_t>(handle));
  // A stream that uses a handle after releasing it is a fault under test.
  if (!open.open) throw std::logic_error("handle used after close");
  return open;
}

int FakePlatform::openFiles() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const OpenFile& f) {
    return f.open && !f.name.empty();
  }));
}

Handle FakePlatform::openFile(const char* name, Access access, bool& created) {
  created = false;
  auto found = files_.find(name);
  if (found == files_.end()) {
    addFile(name, "");
    found = files_.find(name);
    created = true;
  }
  // Like Windows and POSIX, a directory opens for reading only.
  if (found->second->directory && access == Access::write) return kNoHandle;
  Handle handle = addHandle(found->second, name);
  // The volume follows the name used to open, not the file, so it is kept with the handle.
  if (auto view = volumes_.find(name); view != volumes_.end()) at(handle).volume = view->second;
  return handle;
}

bool FakePlatform::identify(Handle handle, FileIdentity& identity) {
  const OpenFile& open = at(handle);
  if (failingIdentities.count(open.name) != 0) return false;
  identity = FileIdentity{};
  const File& file = *open.file;
  if (file.directory) {
    identity.type = FileIdentity::Type::directory;
  } else if (file.kind == DeviceKind::disk) {
    identity.type = FileIdentity::Type::regular;
  }
  identity.volume = open.volume;
  identity.fileNumber = file.number;
  identity.size = file.content.size();
  identity.modifiedSeconds = file.modified;
  identity.readOnly = file.readOnly;
  return true;
}

bool FakePlatform::empty(Handle handle) {
  OpenFile& open = at(handle);
  if (failEmpty && targeted(open)) {
    ++faultsInjected_;
    return false;
  }
  // Positions stay where they are. A handle that was at 5 writes at 5 again, after a gap of zero
  // bytes.
  open.file->content.clear();
  ++open.file->modified;
  return true;
}

std::size_t FakePlatform::nextStride(std::size_t asked) {
  if (readStrides.empty()) return asked;
  // With strides 3 and 1, reads of 8 are limited to 3, 1, 3 and so on. A smaller request still
  // uses up its turn; a read made to fail doesn't.
  std::size_t stride = readStrides[strideIndex_++ % readStrides.size()];
  return std::min(asked, stride);
}

bool FakePlatform::readFails(int call) const {
  return failingReads.count(call) != 0 || (failReadsFrom >= 0 && call >= failReadsFrom);
}

bool FakePlatform::targeted(const OpenFile& open) const {
  return faultTarget.empty() || open.name == faultTarget;
}

std::ptrdiff_t FakePlatform::read(Handle handle, char* buffer, std::size_t size) {
  OpenFile& open = at(handle);
  ++readCalls_;
  bool isTarget = targeted(open);
  if (isTarget) readSizes.push_back(size);
  // The number advances for targeted reads alone, and a failing read uses up its number too.
  if (isTarget && readFails(targetedReads_++)) {
    ++faultsInjected_;
    return -1;
  }
  const std::string& content = open.file->content;
  // The position can lie past the end once the file has been emptied; without the min the
  // subtraction would wrap around.
  std::size_t left = content.size() - std::min(open.position, content.size());
  std::size_t n = std::min(isTarget ? nextStride(size) : size, left);
  std::memcpy(buffer, content.data() + open.position, n);
  open.position += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t FakePlatform::write(Handle handle, const char* data, std::size_t size) {
  OpenFile& open = at(handle);
  ++writeCalls_;
  std::size_t n = size;
  // Untargeted writes get -1, which the checks below keep away from the faults.
  int call = targeted(open) ? targetedWrites_++ : -1;
  if (call >= 0) writeSizes.push_back(size);
  if (call >= 0 && failWritesFrom >= 0 && call >= failWritesFrom) {
    ++faultsInjected_;
    return -1;
  }
  if (auto fault = writeFaults.find(call); call >= 0 && fault != writeFaults.end()) {
    ++faultsInjected_;
    const WriteFault& f = fault->second;
    if (f.error) return -1;
    const void* cr = f.endAfterCr ? std::memchr(data, '\r', size) : nullptr;
    std::size_t through =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1 : f.delivered;
    // Keeps the write short: for "ab\r\n" the CR gives 3 of 4 bytes, leaving the LF, but for
    // "ab\r" the cap gives 2. The test for zero stops size - 1 from wrapping.
    n = std::min(through, size == 0 ? 0 : size - 1);
  }
  std::string& content = open.file->content;
  ++open.file->modified;
  if (open.file->kind == DeviceKind::disk) {
    // Fills any gap before the position with zero bytes, since replace() throws when it starts
    // past the end.
    content.resize(std::max(content.size(), open.position));
    content.replace(open.position, n, data, n);
    open.position += n;
  } else {
    // Pipes and character devices take output at the end and leave the read position alone.
    content.append(data, n);
  }
  return static_cast<std::ptrdiff_t>(n);
}

bool FakePlatform::stepBack(Handle handle) {
  OpenFile& open = at(handle);
  ++stepBackCalls_;
  if (failStepBack || open.file->kind != DeviceKind::disk || open.position == 0) return false;
  --open.position;
  return true;
}

bool FakePlatform::close(Handle handle) {
  OpenFile& open = at(handle);
  // Comes before the injected failure, because a close that reports failure still releases the
  // handle.
  open.open = false;
  if (failClose && targeted(open)) {
    ++faultsInjected_;
    return false;
  }
  return true;
}

DeviceKind FakePlatform::classify(Handle handle) { return at(handle).file->kind; }

void FakePlatform::showTextIn(Handle handle, unsigned codePage) {
  shownCodePages[handle].emplace_back(at(handle).file->content.size(), codePage);
}

std::unique_ptr<char[]> FakePlatform::allocateBlock(Handle handle, std::size_t size) {
  // kNoHandle has no entry to look up, so such a block counts as targeted just when no target is
  // set.
  bool isTarget = handle == kNoHandle ? faultTarget.empty() : targeted(at(handle));
  if ((failAllocations && isTarget) || size > largestAllocation) {
    ++faultsInjected_;
    return nullptr;
  }
  return Platform::allocateBlock(handle, size);
}

}  // namespace tidyline::testing
