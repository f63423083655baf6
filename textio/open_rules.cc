#include "textio/open_rules.h"

#include <algorithm>
#include <cstddef>

namespace tidyline {
namespace {

// Deeper than any storage a system builds (each loop device over a file of
// a file system of another): past it, nothing is told.
constexpr std::size_t kDeepestStorage = 16;

// What holds `file`, and how; false when `file` is kept in nothing else
// (`complete` then says whether that is known).
bool nextLayer(Platform& platform, Handle handle, const FileIdentity& file, Storage::Layer& next,
               bool& complete) {
  complete = true;
  if (file.type == FileIdentity::Type::regular) {
    next.step = Storage::Step::volume;
    next.file = FileIdentity{};
    next.file.type = FileIdentity::Type::blockDevice;
    next.file.device = file.volume;
    return true;
  }
  if (file.type != FileIdentity::Type::blockDevice) return false;
  DeviceMakeup makeup;
  complete = platform.describeDevice(file.device, handle, makeup);
  if (!complete || makeup.kind == DeviceMakeup::Kind::plain) return false;
  if (makeup.kind == DeviceMakeup::Kind::partition) {
    next.step = Storage::Step::whole;
    next.file = FileIdentity{};
    next.file.type = FileIdentity::Type::blockDevice;
    next.file.device = makeup.whole;
  } else {
    next.step = Storage::Step::backing;
    next.file = makeup.backing;
  }
  return true;
}

bool holds(const Storage& storage, const FileIdentity& file) {
  return std::any_of(storage.layers.begin(), storage.layers.end(),
                     [&](const Storage::Layer& layer) { return isSameFile(layer.file, file); });
}

bool isBlockDevice(const Storage& storage) {
  return storage.layers.front().file.type == FileIdentity::Type::blockDevice;
}

// Whether writing the file open as `handle`, described by `identity`, may
// change the bytes of the file open as `other`, or theirs it. An `other`
// that can't be described counts as sharing them.
bool mayShareBytesWith(Platform& platform, Handle handle, const FileIdentity& identity,
                       Handle other) {
  if (other == kNoHandle) return false;
  FileIdentity otherIdentity;
  if (!platform.identify(other, otherIdentity)) return true;
  return mayShareBytes(storageOf(platform, handle, identity),
                       storageOf(platform, other, otherIdentity));
}

// Whether the file open as `other` is the one `identity` describes; false
// when `other` can't be described.
bool reaches(Platform& platform, const FileIdentity& identity, Handle other) {
  FileIdentity otherIdentity;
  return other != kNoHandle && platform.identify(other, otherIdentity) &&
         isSameFile(identity, otherIdentity);
}

// Whether another run is writing the regular file open as `handle`: each
// would cut the other's copy short. Otherwise this handle holds the file's
// lock for writing until it is closed. Where the system keeps no such
// locks, the file is taken all the same: refusing would refuse every file.
bool writtenElsewhere(Platform& platform, Handle handle, const FileIdentity& identity) {
  return identity.type == FileIdentity::Type::regular &&
         platform.lockForWriting(handle) == WriteLock::heldElsewhere;
}

Handle refuse(Platform& platform, Handle handle) {
  platform.close(handle);
  return kNoHandle;
}

}  // namespace

Storage storageOf(Platform& platform, Handle handle, const FileIdentity& identity) {
  Storage storage;
  storage.layers.push_back({Storage::Step::itself, identity});
  Storage::Layer next{};
  // Only the file itself is open: the layers under it are named by number.
  while (nextLayer(platform, handle, storage.layers.back().file, next, storage.complete)) {
    if (storage.layers.size() == kDeepestStorage) {
      storage.complete = false;
      break;
    }
    storage.layers.push_back(next);
    handle = kNoHandle;
  }
  return storage;
}

bool mayShareBytes(const Storage& a, const Storage& b) {
  if (holds(a, b.layers.front().file) || holds(b, a.layers.front().file)) return true;
  // Two files of file systems share no bytes unless one holds the other.
  if (!isBlockDevice(a) && !isBlockDevice(b)) return false;
  if (!a.complete || !b.complete) return true;
  // A device's bytes are shared by whatever sits on it: only two files of its
  // file system, or two of its partitions, are known to keep apart. Below
  // the first layer both sit on, all the layers are both's.
  for (std::size_t i = 1; i < a.layers.size(); ++i) {
    for (std::size_t j = 1; j < b.layers.size(); ++j) {
      if (!isSameFile(a.layers[i].file, b.layers[j].file)) continue;
      const Storage::Step step = a.layers[i].step;
      return step != b.layers[j].step ||
             (step != Storage::Step::volume && step != Storage::Step::whole);
    }
  }
  return false;
}

bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case FileIdentity::Type::blockDevice:
    case FileIdentity::Type::characterDevice:
      return a.device == b.device;
    case FileIdentity::Type::fifo:
      return a.volume == b.volume && a.fileNumber == b.fileNumber;
    case FileIdentity::Type::regular:
      break;
    default:
      return false;
  }
  if (a.fileNumber != b.fileNumber) return false;
  if (a.volume == b.volume) return true;
  return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

Handle openInput(Platform& platform, const char* name) {
  bool created = false;
  Handle handle = platform.openFile(name, Access::read, created);
  if (handle == kNoHandle) return kNoHandle;
  FileIdentity identity;
  // Some systems open a directory for reading; it is no text file.
  if (!platform.identify(handle, identity) || identity.type == FileIdentity::Type::directory) {
    return refuse(platform, handle);
  }
  return handle;
}

Handle openOutput(Platform& platform, const char* name, Handle keepIntact) {
  bool created = false;
  Handle handle = platform.openFile(name, Access::write, created);
  if (handle == kNoHandle) return kNoHandle;
  FileIdentity identity;
  if (!platform.identify(handle, identity)) return refuse(platform, handle);
  // A file this call made is new: it is neither the input nor standard
  // output, it is empty, and its permissions are the umask's doing; but its
  // file system may be kept in the input.
  if (created) {
    return mayShareBytesWith(platform, handle, identity, keepIntact) ||
                   writtenElsewhere(platform, handle, identity)
               ? refuse(platform, handle)
               : handle;
  }
  // A read-only file can't be replaced, whoever asks (root included).
  bool ok = identity.type != FileIdentity::Type::directory && !identity.readOnly &&
            !mayShareBytesWith(platform, handle, identity, keepIntact) &&
            // A closed standard output is no file to protect.
            !reaches(platform, identity, platform.standardOutput());
  if (ok) ok = !writtenElsewhere(platform, handle, identity);
  // Empty it only where a plain open for writing would: a regular file.
  if (ok && identity.type == FileIdentity::Type::regular) ok = platform.makeEmpty(handle);
  return ok ? handle : refuse(platform, handle);
}

}  // namespace tidyline
