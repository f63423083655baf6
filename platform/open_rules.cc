#include "platform/open_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tidyline {
namespace {

// Deeper than any storage a system builds (each loop device over a file of
// a file system of another): past it, nothing is told.
constexpr std::size_t kDeepestStorage = 16;

// What the system tells of storage, each asked at most once per open: the
// loop devices only where a regular file or a block device is judged.
class StorageFacts {
 public:
  explicit StorageFacts(Platform& platform) : platform_(platform) {}

  Platform& platform() { return platform_; }

  // The loop devices, or nullptr when the system can't list them.
  const std::vector<LoopDevice>* loops() {
    if (!loopsAsked_) {
      loopsAsked_ = true;
      loopsTold_ = platform_.listLoopDevices(loops_);
    }
    return loopsTold_ ? &loops_ : nullptr;
  }

 private:
  Platform& platform_;
  bool loopsAsked_ = false;
  bool loopsTold_ = false;
  std::vector<LoopDevice> loops_;
};

// Whether `backing`, the file a loop device keeps its bytes in as the
// system numbers it, may be `file`: the same number on the same volume, or
// on another one (a view of it) unless its size and time tell them apart.
bool mayBeBacking(const LoopDevice& loop, const FileIdentity& file) {
  if (!loop.told) return true;
  const FileIdentity& backing = loop.backing;
  if (backing.type != file.type) return false;
  if (backing.type == FileIdentity::Type::blockDevice) return backing.device == file.device;
  if (backing.fileNumber != file.fileNumber) return false;
  return backing.volume == file.volume || !loop.sizeAndTimeTold || isSameFile(backing, file);
}

// Whether writing `file` writes storage: a block device, or a file a loop
// device keeps its bytes in. True when the system can't tell.
bool isStorage(StorageFacts& facts, const FileIdentity& file) {
  if (file.type == FileIdentity::Type::blockDevice) return true;
  if (file.type != FileIdentity::Type::regular) return false;
  const std::vector<LoopDevice>* loops = facts.loops();
  return loops == nullptr || std::any_of(loops->begin(), loops->end(), [&](const LoopDevice& loop) {
           return mayBeBacking(loop, file);
         });
}

// The input, when it is storage: nothing is written where its bytes are.
class KeptApart final : public CreationCheck {
 public:
  KeptApart(StorageFacts& facts, const FileIdentity& input) : facts_(facts), input_(input) {}

  bool mayCreateIn(const FileIdentity& folder) override { return placeIsApart(folder.volume); }

  // Whether the file system numbered `volume` keeps its bytes apart from the
  // input's, traced down by the system's numbers through partitions and
  // loop devices to devices of their own storage.
  bool placeIsApart(std::uint64_t volume) {
    if (!usesAreSeen()) return false;
    std::vector<std::uint64_t> devices{volume};
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (i == kDeepestStorage || isInput(devices[i])) return false;
      DeviceMakeup makeup;
      if (!facts_.platform().describeDevice(devices[i], makeup)) return false;
      if (makeup.kind == DeviceMakeup::Kind::partition) {
        devices.push_back(makeup.whole);
      } else if (makeup.kind == DeviceMakeup::Kind::loop) {
        const LoopDevice* loop = loopNumbered(devices[i]);
        if (loop == nullptr || mayBeBacking(*loop, input_)) return false;
        const FileIdentity& backing = loop->backing;
        devices.push_back(backing.type == FileIdentity::Type::blockDevice ? backing.device
                                                                          : backing.volume);
      }
    }
    return true;
  }

 private:
  bool isInput(std::uint64_t device) const {
    return input_.type == FileIdentity::Type::blockDevice && input_.device == device;
  }

  const LoopDevice* loopNumbered(std::uint64_t device) {
    const std::vector<LoopDevice>* loops = facts_.loops();
    if (loops == nullptr) return nullptr;
    auto found = std::find_if(loops->begin(), loops->end(),
                              [&](const LoopDevice& loop) { return loop.device == device; });
    return found == loops->end() ? nullptr : &*found;
  }

  // Whether whatever holds the input's storage open is seen: the input
  // device and the loop devices over the input, each unused or a file
  // system of its own, which a trace then meets. A journal, a file system
  // on several devices or a stacked device on the input is not seen.
  bool usesAreSeen() {
    if (!usesSeen_) usesSeen_ = checkUses();
    return *usesSeen_;
  }

  bool checkUses() {
    const std::vector<LoopDevice>* loops = facts_.loops();
    if (loops == nullptr) return false;
    std::vector<FileIdentity> storage{input_};
    for (std::size_t i = 0; i < storage.size(); ++i) {
      if (i == kDeepestStorage) return false;
      for (const LoopDevice& loop : *loops) {
        if (!mayBeBacking(loop, storage[i])) continue;
        FileIdentity device;
        device.type = FileIdentity::Type::blockDevice;
        device.device = loop.device;
        storage.push_back(device);
      }
      if (storage[i].type != FileIdentity::Type::blockDevice) continue;
      const DeviceUse use = facts_.platform().useOf(storage[i].device);
      if (use != DeviceUse::unused && use != DeviceUse::ownFileSystem) return false;
    }
    return true;
  }

  StorageFacts& facts_;
  const FileIdentity& input_;
  std::optional<bool> usesSeen_;
};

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

// Whether the existing file `output` may be replaced.
bool mayReplace(Platform& platform, StorageFacts& facts, const FileIdentity& output,
                const FileIdentity* input, KeptApart* keptApart) {
  // A read-only file can't be replaced, whoever asks (root included).
  if (output.type == FileIdentity::Type::directory || output.readOnly) return false;
  if (input != nullptr && isSameFile(output, *input)) return false;
  // A closed standard output is no file to protect.
  if (reaches(platform, output, platform.standardOutput())) return false;
  if (isStorage(facts, output)) return false;
  return keptApart == nullptr || output.type != FileIdentity::Type::regular ||
         keptApart->placeIsApart(output.volume);
}

}  // namespace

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
  StorageFacts facts(platform);
  FileIdentity input;
  if (keepIntact != kNoHandle && !platform.identify(keepIntact, input)) return kNoHandle;
  const bool inputIsStorage = keepIntact != kNoHandle && isStorage(facts, input);
  KeptApart keptApart(facts, input);
  bool created = false;
  Handle handle =
      platform.openFile(name, Access::write, created, inputIsStorage ? &keptApart : nullptr);
  if (handle == kNoHandle) return kNoHandle;
  // A file this call made is new: neither the input nor standard output nor
  // storage, empty, its permissions the umask's doing, and its place was
  // judged before it was made. Only another run may have opened it since.
  if (created) {
    FileIdentity made;
    made.type = FileIdentity::Type::regular;
    return writtenElsewhere(platform, handle, made) ? refuse(platform, handle) : handle;
  }
  FileIdentity output;
  bool ok = platform.identify(handle, output) &&
            mayReplace(platform, facts, output, keepIntact == kNoHandle ? nullptr : &input,
                       inputIsStorage ? &keptApart : nullptr) &&
            !writtenElsewhere(platform, handle, output);
  // Empty it only where a plain open for writing would: a regular file.
  if (ok && output.type == FileIdentity::Type::regular) ok = platform.makeEmpty(handle);
  return ok ? handle : refuse(platform, handle);
}

}  // namespace tidyline
