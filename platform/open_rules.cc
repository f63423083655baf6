#include "platform/open_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/storage.h"

namespace tidyline {
namespace {

// Deeper than any storage a system builds (each loop device over a file of
// a file system of another): past it, nothing is told.
constexpr std::size_t kDeepestStorage = 16;

// What the system tells of storage, each asked at most once per open, and
// only where a file may be storage.
class StorageFacts {
 public:
  explicit StorageFacts(Platform& platform) : platform_(platform), storage_(platform.storage()) {}

  Platform& platform() { return platform_; }
  // Nullptr on a system where no file is storage.
  Storage* storage() { return storage_; }

  // The loop devices, or nullptr when the system can't list them.
  const std::vector<LoopDevice>* loops() {
    if (!loopsAsked_) {
      loopsAsked_ = true;
      loopsTold_ = storage_ != nullptr && storage_->listLoopDevices(loops_);
    }
    return loopsTold_ ? &loops_ : nullptr;
  }

 private:
  Platform& platform_;
  Storage* storage_;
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

// Whether a loop device may keep its bytes in the regular file `file`, as
// the loop devices' list tells; true when it can't be listed.
bool mayBeKeptByLoop(StorageFacts& facts, const FileIdentity& file) {
  const std::vector<LoopDevice>* loops = facts.loops();
  return loops == nullptr || std::any_of(loops->begin(), loops->end(), [&](const LoopDevice& loop) {
           return mayBeBacking(loop, file);
         });
}

// Whether writing the existing file `output`, held as `held`, writes
// storage: a block device, or a file a loop device keeps its bytes in. A
// loop device holds its file open: a file no other open holds is none's,
// and only one that is held is looked for among the loop devices. True
// when the system can't tell.
bool isStorage(StorageFacts& facts, const FileIdentity& output, Handle held) {
  if (output.type == FileIdentity::Type::blockDevice) return true;
  if (output.type != FileIdentity::Type::regular || facts.storage() == nullptr) return false;
  return facts.platform().otherOpens(held, Access::read) != OtherOpens::none &&
         mayBeKeptByLoop(facts, output);
}

// Whether the input, open as `handle`, is storage that may be written while
// it is read: a block device, or a file a loop device may keep its bytes in
// and write them to. A read-only loop device holds its file for reading
// only: a file no other open holds for writing is no storage that changes.
bool isChangingStorage(StorageFacts& facts, const FileIdentity& input, Handle handle) {
  if (input.type == FileIdentity::Type::blockDevice) return true;
  if (input.type != FileIdentity::Type::regular || facts.storage() == nullptr) return false;
  return facts.platform().otherOpens(handle, Access::write) != OtherOpens::none &&
         mayBeKeptByLoop(facts, input);
}

// The input, when it is storage: nothing is written where its bytes are.
class KeptApart {
 public:
  KeptApart(StorageFacts& facts, const FileIdentity& input) : facts_(facts), input_(input) {}

  // Whether the file system numbered `volume` keeps its bytes apart from the
  // input's, traced down by the system's numbers through partitions and
  // loop devices to devices of their own storage.
  bool placeIsApart(std::uint64_t volume) {
    // No file system keeps its bytes in a file of its own.
    if (input_.type == FileIdentity::Type::regular && volume == input_.volume) return true;
    if (facts_.storage() == nullptr || !usesAreSeen()) return false;
    std::vector<std::uint64_t> devices{volume};
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (i == kDeepestStorage || isInput(devices[i])) return false;
      DeviceMakeup makeup;
      if (!facts_.storage()->describeDevice(devices[i], makeup)) return false;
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
      const DeviceUse use = facts_.storage()->useOf(storage[i].device);
      if (use != DeviceUse::unused && use != DeviceUse::ownFileSystem) return false;
    }
    return true;
  }

  StorageFacts& facts_;
  const FileIdentity& input_;
  std::optional<bool> usesSeen_;
};

// Whether `identity` is the file standard output goes to: the messages
// would end up in the copy. A closed or unnamed standard output is no file;
// one the system can't describe may be this one.
bool isStandardOutput(Platform& platform, const FileIdentity& identity) {
  const Handle output = platform.standardOutput();
  FileIdentity described;
  return output != kNoHandle &&
         (!platform.identify(output, described) || isSameFile(identity, described));
}

// Whether another run is writing the regular file open as `handle`: each
// would cut the other's copy short. Otherwise this handle holds the file's
// lock for writing until it is closed. Where the system keeps no such
// locks, the file is taken all the same: refusing would refuse every file.
bool writtenElsewhere(Platform& platform, Handle handle, const FileIdentity& identity) {
  return identity.type == FileIdentity::Type::regular &&
         platform.lockForWriting(handle) == WriteLock::heldElsewhere;
}

// Whether the file an open handed back is the one the rules allowed. What
// the system tells no number of (a console, a device of no file system) is
// taken on the open's word.
bool isFileAllowed(const FileIdentity& allowed, const FileIdentity& opened) {
  return allowed.type == opened.type &&
         (allowed.type == FileIdentity::Type::other || isSameFile(allowed, opened));
}

Handle refuse(Platform& platform, Handle handle) {
  platform.close(handle);
  return kNoHandle;
}

// The rules an output's open asks before it acts: where a file may be made,
// and which existing file may be opened for writing. What was allowed is
// kept, so that what the open then hands back can be held against it.
class OutputRules : public OpenCheck {
 public:
  // `input` is the file kept intact (nullptr when none); `keptApart`, when
  // it is storage.
  OutputRules(StorageFacts& facts, const FileIdentity* input, KeptApart* keptApart)
      : facts_(facts), input_(input), keptApart_(keptApart) {}
  virtual ~OutputRules() = default;
  OutputRules(const OutputRules&) = delete;
  OutputRules& operator=(const OutputRules&) = delete;

  bool mayCreateIn(const FileIdentity& folder) override {
    return keptApart_ == nullptr || keptApart_->placeIsApart(folder.volume);
  }

  bool mayOpen(const FileIdentity& existing, Handle held) override {
    if (!mayReplace(existing, held)) return false;
    allowed_ = existing;
    return true;
  }

  // The existing file last allowed, if any.
  const std::optional<FileIdentity>& allowed() const { return allowed_; }

 private:
  bool mayReplace(const FileIdentity& output, Handle held) {
    // A read-only file can't be replaced, whoever asks (root included).
    if (output.type == FileIdentity::Type::directory || output.readOnly) return false;
    if (input_ != nullptr && isSameFile(output, *input_)) return false;
    if (isStandardOutput(facts_.platform(), output)) return false;
    if (isStorage(facts_, output, held)) return false;
    return keptApart_ == nullptr || output.type != FileIdentity::Type::regular ||
           keptApart_->placeIsApart(output.volume);
  }

  StorageFacts& facts_;
  const FileIdentity* input_;
  KeptApart* keptApart_;
  std::optional<FileIdentity> allowed_;
};

// The same rules, judging only: whatever they allow, the open is stopped
// before it acts, and the verdict kept.
class OutputVerdict final : public OutputRules {
 public:
  using OutputRules::OutputRules;

  bool mayCreateIn(const FileIdentity& folder) override {
    verdict_ = OutputRules::mayCreateIn(folder);
    return false;
  }
  bool mayOpen(const FileIdentity& existing, Handle held) override {
    verdict_ = OutputRules::mayOpen(existing, held);
    return false;
  }

  bool verdict() const { return verdict_; }

 private:
  bool verdict_ = false;
};

// Whether `name` would be opened as an output with nothing to keep intact,
// touching nothing.
bool wouldOpenOutput(Platform& platform, const char* name) {
  StorageFacts facts(platform);
  OutputVerdict verdict(facts, nullptr, nullptr);
  bool created = false;
  Handle handle = platform.openFile(name, Access::write, created, &verdict);
  // An open that acted in spite of the check tells nothing of the rules.
  if (handle != kNoHandle) {
    platform.close(handle);
    return false;
  }
  return verdict.verdict();
}

// Creates a missing input only where its output would be opened: the run
// that follows then leaves no new file behind when it is refused.
class CreateForOutput final : public OpenCheck {
 public:
  CreateForOutput(Platform& platform, const char* outputName)
      : platform_(platform), outputName_(outputName) {}

  bool mayCreateIn(const FileIdentity& folder) override {
    static_cast<void>(folder);
    asked_ = true;
    return wouldOpenOutput(platform_, outputName_);
  }
  bool mayOpen(const FileIdentity& existing, Handle held) override {
    static_cast<void>(existing);
    static_cast<void>(held);
    return true;
  }

  bool asked() const { return asked_; }

 private:
  Platform& platform_;
  const char* outputName_;
  bool asked_ = false;
};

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

Handle openInput(Platform& platform, const char* name, const char* outputName,
                 bool* outputRefused) {
  if (outputRefused != nullptr) *outputRefused = false;
  CreateForOutput check(platform, outputName == nullptr ? "" : outputName);
  bool created = false;
  Handle handle =
      platform.openFile(name, Access::read, created, outputName == nullptr ? nullptr : &check);
  if (handle == kNoHandle) {
    // Asked, it was missing, and the output was refused.
    if (outputRefused != nullptr) *outputRefused = check.asked();
    return kNoHandle;
  }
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
  const bool inputIsStorage =
      keepIntact != kNoHandle && isChangingStorage(facts, input, keepIntact);
  KeptApart keptApart(facts, input);
  OutputRules rules(facts, keepIntact == kNoHandle ? nullptr : &input,
                    inputIsStorage ? &keptApart : nullptr);
  bool created = false;
  Handle handle = platform.openFile(name, Access::write, created, &rules);
  if (handle == kNoHandle) return kNoHandle;
  // A file this call made is new: neither the input nor standard output nor
  // storage, empty, its permissions the umask's doing, and its place was
  // judged before it was made. Only another run may have opened it since.
  if (created) {
    FileIdentity made;
    made.type = FileIdentity::Type::regular;
    return writtenElsewhere(platform, handle, made) ? refuse(platform, handle) : handle;
  }
  // What was opened is the file the rules allowed, or nothing is done.
  FileIdentity output;
  bool ok = rules.allowed() && platform.identify(handle, output) &&
            isFileAllowed(*rules.allowed(), output) && !writtenElsewhere(platform, handle, output);
  // Empty it only where a plain open for writing would: a regular file.
  if (ok && output.type == FileIdentity::Type::regular) ok = platform.makeEmpty(handle);
  return ok ? handle : refuse(platform, handle);
}

}  // namespace tidyline
