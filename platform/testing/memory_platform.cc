/*
 * Keeps files in memory by name and hands out handles that are indexes into a table of opens.
 * Content, modification count and write lock belong to the file and are shared by all its names
 * and handles; position, access and volume belong to a single open. Opening looks up or creates
 * the file, runs the caller's check and adds a handle, which the other calls resolve through at.
 * Questions about devices are answered from tables the tests fill in.
 */
#include "platform/testing/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tidyline::testing {

std::shared_ptr<MemoryPlatform::File> MemoryPlatform::newFile(std::string content,
                                                              DeviceKind kind) {
  auto file = std::make_shared<File>();
  file->content = std::move(content);
  file->kind = kind;
  // Each file made gets its own number, which identify reports; names that share a file share the
  // number.
  file->number = nextNumber_++;
  return file;
}

void MemoryPlatform::addFile(const std::string& name, std::string content, DeviceKind kind) {
  // Replacing a name leaves handles already open on the old file with that file, since they share
  // its ownership.
  files_[name] = newFile(std::move(content), kind);
}

void MemoryPlatform::addDirectory(const std::string& name) {
  auto file = newFile("", DeviceKind::disk);
  file->directory = true;
  files_[name] = std::move(file);
}

void MemoryPlatform::addLink(const std::string& name, const std::string& target) {
  // Both names share one file, so a write, a lock or the read-only mark through one shows through
  // the other. A target that doesn't exist throws.
  files_[name] = files_.at(target);
}

void MemoryPlatform::addView(const std::string& name, const std::string& target) {
  addLink(name, target);
  // The volume goes with the name, not the file: handles opened by this name report volume 2 with
  // the target's file number.
  volumes_[name] = 2;
}

void MemoryPlatform::setReadOnly(const std::string& name) { files_.at(name)->readOnly = true; }

const std::string& MemoryPlatform::contentOf(const std::string& name) const {
  return files_.at(name)->content;
}

Handle MemoryPlatform::addHandle(std::shared_ptr<File> file, bool named) {
  OpenFile open{std::move(file), named};
  if (reuseHandles) {
    // With handles 0, 1 and 2 made and 1 closed, the next open gets 1 here, but 3 when reuse is
    // off. Without reuse a closed number stays closed, so at catches each later use of it.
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

Handle MemoryPlatform::openStream(std::string content, DeviceKind kind) {
  return addHandle(newFile(std::move(content), kind), false);
}

const std::string& MemoryPlatform::writtenTo(Handle handle) const {
  // Looks past at on purpose of reading after close: a closed entry keeps its file until its
  // number is reused. The result includes any content the stream started with.
  return handles_.at(static_cast<std::size_t>(handle)).file->content;
}

MemoryPlatform::OpenFile& MemoryPlatform::at(Handle handle) {
  OpenFile& open = handles_.at(static_cast<std::size_t>(handle));
  // A stream that uses a handle after releasing it is a fault under test.
  if (!open.open) throw std::logic_error("handle used after close");
  return open;
}

int MemoryPlatform::openFiles() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                        [](const OpenFile& f) { return f.open && f.named; }));
}

void MemoryPlatform::addBlockDevice(const std::string& name, std::uint64_t device,
                                    std::string content) {
  auto file = newFile(std::move(content), DeviceKind::disk);
  file->blockDevice = device;
  files_[name] = std::move(file);
}

void MemoryPlatform::setVolume(const std::string& name, std::uint64_t volume) {
  volumes_[name] = volume;
}

FileIdentity MemoryPlatform::identityOf(const std::string& name) {
  bool created = false;
  // Goes through openFile so that the volume set for the name is applied; a name that isn't there
  // is created by it.
  Handle handle = openFile(name.c_str(), Access::read, created);
  FileIdentity identity;
  identify(handle, identity);
  close(handle);
  return identity;
}

bool MemoryPlatform::describeDevice(std::uint64_t device, DeviceMakeup& makeup) {
  auto found = devices.find(device);
  if (found == devices.end()) return false;
  makeup = found->second;
  return true;
}

bool MemoryPlatform::listLoopDevices(std::vector<LoopDevice>& listed) {
  // The list is emptied on failure too, so no earlier entries remain in it.
  listed = loopsListed ? loops : std::vector<LoopDevice>{};
  return loopsListed;
}

DeviceUse MemoryPlatform::useOf(std::uint64_t device) {
  auto found = deviceUses.find(device);
  return found == deviceUses.end() ? DeviceUse::unused : found->second;
}

void MemoryPlatform::holdElsewhere(const std::string& name, Access access) {
  File& file = *files_.at(name);
  // Counts an open that has no handle here; otherOpens adds these counts to the opens in the
  // handle table.
  ++(access == Access::write ? file.writersElsewhere : file.readersElsewhere);
}

Handle MemoryPlatform::openFile(const char* name, Access access, bool& created, OpenCheck* check) {
  created = false;
  auto found = files_.find(name);
  if (found == files_.end()) {
    if (check != nullptr) {
      ++creationChecks;
      FileIdentity folder;
      folder.type = FileIdentity::Type::directory;
      folder.volume = newFilesVolume;
      if (!check->mayCreateIn(folder)) return kNoHandle;
      // The check may have made it meanwhile: then it is there, not new.
      found = files_.find(name);
    }
  }
  if (found == files_.end()) {
    // Set before the volume lookup below, so that the new file's handle reports the same volume
    // the creation check was shown.
    volumes_[name] = newFilesVolume;
    addFile(name, "");
    found = files_.find(name);
    created = true;
  }
  // Like Windows and POSIX, a directory opens for reading only.
  if (found->second->directory && access == Access::write) return kNoHandle;
  if (!created && access == Access::write && check != nullptr) {
    // Judged as held for reading, as the real systems hold it.
    ++openChecks;
    Handle held = addHandle(found->second, true);
    if (auto view = volumes_.find(name); view != volumes_.end()) at(held).volume = view->second;
    FileIdentity existing;
    identify(held, existing);
    const bool allowed = check->mayOpen(existing, held);
    // The temporary handle is closed whether or not the check allows the open, so a refusal leaves
    // no file open.
    close(held);
    if (!allowed) return kNoHandle;
  }
  Handle handle = addHandle(found->second, true);
  // Recorded for otherOpens, which tells writers from readers by it.
  at(handle).access = access;
  if (auto view = volumes_.find(name); view != volumes_.end()) at(handle).volume = view->second;
  return handle;
}

OtherOpens MemoryPlatform::otherOpens(Handle handle, Access access) {
  const File& file = *at(handle).file;
  if (!otherOpensTold) return OtherOpens::unknown;
  // Asked for reading, every other open counts; asked for writing, only other writers do. One
  // reader elsewhere therefore gives some for reading and none for writing.
  int others = file.writersElsewhere + (access == Access::read ? file.readersElsewhere : 0);
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    const OpenFile& open = handles_[i];
    if (static_cast<Handle>(i) != handle && open.open && open.file.get() == &file &&
        (access == Access::read || open.access == Access::write)) {
      ++others;
    }
  }
  return others == 0 ? OtherOpens::none : OtherOpens::some;
}

bool MemoryPlatform::identify(Handle handle, FileIdentity& identity) {
  identity = FileIdentity{};
  // A handle that is not open describes no file, as a closed standard
  // output does on a real system.
  const auto index = static_cast<std::size_t>(handle);
  // Tested before at is called, which would throw for such a handle.
  if (handle < 0 || index >= handles_.size() || !handles_[index].open) return true;
  const OpenFile& open = at(handle);
  const File& file = *open.file;
  // The order decides the type: directories and block devices are also of disk kind and would
  // otherwise pass for regular files. A file of another kind keeps the default type.
  if (file.directory) {
    identity.type = FileIdentity::Type::directory;
  } else if (file.blockDevice != 0) {
    identity.type = FileIdentity::Type::blockDevice;
    identity.device = file.blockDevice;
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

WriteLock MemoryPlatform::lockForWriting(Handle handle) {
  // The holder is kept on the file, so a second handle is refused even when opened by another
  // name. Locking again with the same handle succeeds, and close releases the lock.
  Handle& holder = at(handle).file->writeLockHolder;
  if (holder != kNoHandle && holder != handle) return WriteLock::heldElsewhere;
  holder = handle;
  return WriteLock::taken;
}

bool MemoryPlatform::makeEmpty(Handle handle) {
  OpenFile& open = at(handle);
  // The position stays where it was: after emptying at position 5, writing two bytes gives five
  // zero bytes and then those two.
  open.file->content.clear();
  ++open.file->modified;
  return true;
}

void MemoryPlatform::dropTypedAhead(Handle handle) {
  if (consoleInputs.count(handle) == 0) return;
  OpenFile& open = at(handle);
  std::string& content = open.file->content;
  // Cuts off what was typed but not yet read, then puts the later input in its place. That input
  // is erased once used, so it is delivered a single time.
  content.resize(std::min(open.position, content.size()));
  content += typedLater[handle];
  typedLater.erase(handle);
}

std::ptrdiff_t MemoryPlatform::read(Handle handle, char* buffer, std::size_t size) {
  OpenFile& open = at(handle);
  const std::string& content = open.file->content;
  // The position can lie past the end once the content has shrunk: at position 6 with 4 bytes,
  // nothing is left and the read returns 0.
  std::size_t left = content.size() - std::min(open.position, content.size());
  std::size_t n = std::min(size, left);
  std::memcpy(buffer, content.data() + open.position, n);
  open.position += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t MemoryPlatform::write(Handle handle, const char* data, std::size_t size) {
  OpenFile& open = at(handle);
  std::string& content = open.file->content;
  ++open.file->modified;
  if (open.file->kind == DeviceKind::disk) {
    content.resize(std::max(content.size(), open.position));
    // Overwrites in place and grows at the end: writing XY at position 3 of abcd gives abcXY. The
    // resize before it fills a gap up to the position, without which replace would throw.
    content.replace(open.position, size, data, size);
    open.position += size;
  } else {
    // Other kinds append and leave the position alone, so writing doesn't disturb what is still to
    // be read.
    content.append(data, size);
  }
  return static_cast<std::ptrdiff_t>(size);
}

bool MemoryPlatform::stepBack(Handle handle) {
  OpenFile& open = at(handle);
  if (open.file->kind != DeviceKind::disk || open.position == 0) return false;
  --open.position;
  return true;
}

bool MemoryPlatform::close(Handle handle) {
  OpenFile& open = at(handle);
  if (open.file->writeLockHolder == handle) open.file->writeLockHolder = kNoHandle;
  // Only marks the entry as closed; closing the handle a second time throws in at.
  open.open = false;
  return true;
}

DeviceKind MemoryPlatform::classify(Handle handle) { return at(handle).file->kind; }

void MemoryPlatform::showTextIn(Handle handle, unsigned codePage) {
  // Notes the content's length at the time of the call, which marks where text written under this
  // code page begins.
  shownCodePages[handle].emplace_back(at(handle).file->content.size(), codePage);
}

}  // namespace tidyline::testing
