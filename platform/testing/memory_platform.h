// The platform in memory: named files, links and views, unnamed streams,
// reads and writes that are copies and nothing more. It tells what a real
// system would of each file (its size included), so that the streams take
// the paths they take on a real one. For tests, the fuzzer and the
// benchmark; faults come from the decorator (platform/testing/faulty_platform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/storage.h"

namespace tidyline::testing {

class MemoryPlatform final : public Platform, public Storage {
 public:
  MemoryPlatform() = default;
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;
  ~MemoryPlatform() = default;

  // Named files. A link is a second name for the same file; a view is one
  // that shows it on another volume (as an overlay mount does).
  void addFile(const std::string& name, std::string content, DeviceKind kind = DeviceKind::disk);
  void addDirectory(const std::string& name);
  void addLink(const std::string& name, const std::string& target);
  void addView(const std::string& name, const std::string& target);
  void setReadOnly(const std::string& name);
  bool exists(const std::string& name) const { return files_.count(name) != 0; }
  const std::string& contentOf(const std::string& name) const;

  // An open handle on an unnamed file: standard input, say, or a pipe.
  Handle openStream(std::string content, DeviceKind kind);
  // What has been written through a handle's file so far.
  const std::string& writtenTo(Handle handle) const;
  // Handles opened by name and not closed yet.
  int openFiles() const;

  // The handles that stand for the process's standard input and output.
  Handle standardInputHandle = kNoHandle;
  Handle standardOutputHandle = kNoHandle;
  // Handles that read what a user types on a console.
  std::set<Handle> consoleInputs;
  // For a console input: what the user types after what was typed ahead is
  // dropped (dropTypedAhead), which replaces what is unread then.
  std::map<Handle, std::string> typedLater;
  // Handles that show in a console window that is the process's own.
  std::set<Handle> ownConsoleWindows;
  // For each handle, the code pages the text written to it was said to be
  // in, in turn, each with the count of bytes written to it before.
  std::map<Handle, std::vector<std::pair<std::size_t, unsigned>>> shownCodePages;
  // A handle's number is given again to the next open after its close, as
  // POSIX gives the lowest free descriptor; otherwise numbers are never
  // reused, and a use after close is caught.
  bool reuseHandles = false;

  // Another program holding the named file open, for reading or writing
  // (as a loop device over it does), which otherOpens() tells unless
  // `otherOpensTold` is false.
  void holdElsewhere(const std::string& name, Access access);
  bool otherOpensTold = true;

  // Storage, as the system would tell it (none, as on Windows, unless
  // `storageTold`): block devices by number, each with its make-up (a
  // device missing here can't be told), the loop devices (unless
  // `loopsListed` is false), and what holds each device open (unused when
  // missing here). A named block device is a file.
  bool storageTold = true;
  void addBlockDevice(const std::string& name, std::uint64_t device, std::string content);
  // The volume a named file is on, and new files are made on.
  void setVolume(const std::string& name, std::uint64_t volume);
  std::uint64_t newFilesVolume = 1;
  // What the system tells of the named file (as identify() does).
  FileIdentity identityOf(const std::string& name);
  std::map<std::uint64_t, DeviceMakeup> devices;
  std::vector<LoopDevice> loops;
  bool loopsListed = true;
  std::map<std::uint64_t, DeviceUse> deviceUses;
  // How often a check was asked to allow a creation, and an open of what is
  // there for writing.
  int creationChecks = 0;
  int openChecks = 0;

  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override;
  OtherOpens otherOpens(Handle handle, Access access) override;
  Storage* storage() override { return storageTold ? this : nullptr; }
  bool describeDevice(std::uint64_t device, DeviceMakeup& makeup) override;
  bool listLoopDevices(std::vector<LoopDevice>& loops) override;
  DeviceUse useOf(std::uint64_t device) override;
  bool identify(Handle handle, FileIdentity& identity) override;
  // A file's lock for writing is held by one handle, until it is closed.
  WriteLock lockForWriting(Handle handle) override;
  bool makeEmpty(Handle handle) override;
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override;
  bool stepBack(Handle handle) override;
  bool close(Handle handle) override;
  DeviceKind classify(Handle handle) override;
  bool typedOnConsole(Handle handle) override { return consoleInputs.count(handle) != 0; }
  bool ownsConsoleWindow(Handle handle) override { return ownConsoleWindows.count(handle) != 0; }
  void dropTypedAhead(Handle handle) override;
  void showTextIn(Handle handle, unsigned codePage) override;
  Handle standardInput() override { return standardInputHandle; }
  Handle standardOutput() override { return standardOutputHandle; }

 private:
  struct File {
    std::string content;
    DeviceKind kind = DeviceKind::disk;
    bool directory = false;
    bool readOnly = false;
    // A block device: the device it stands for.
    std::uint64_t blockDevice = 0;
    std::uint64_t number = 0;
    // Counts the changes: the file's modification time.
    std::int64_t modified = 0;
    Handle writeLockHolder = kNoHandle;
    // Opens of it by other programs.
    int readersElsewhere = 0;
    int writersElsewhere = 0;
  };
  struct OpenFile {
    std::shared_ptr<File> file;
    bool named = false;
    Access access = Access::read;
    std::uint64_t volume = 1;
    std::size_t position = 0;
    bool open = true;
  };

  std::shared_ptr<File> newFile(std::string content, DeviceKind kind);
  Handle addHandle(std::shared_ptr<File> file, bool named);
  OpenFile& at(Handle handle);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<std::string, std::uint64_t> volumes_;
  std::uint64_t nextNumber_ = 1;
  std::vector<OpenFile> handles_;
};

}  // namespace tidyline::testing
