// An in-memory platform for tests: named files and links, reads split at
// chosen strides, and failures at chosen calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "textio/platform.h"

namespace tidyline::testing {

class FakePlatform : public Platform {
 public:
  struct File {
    std::string content;
    DeviceKind kind = DeviceKind::disk;
    bool directory = false;
    bool readOnly = false;
    std::uint64_t number = 0;
    // Counts the changes: the file's modification time.
    std::int64_t modified = 0;
  };

  // How the write with a given call number goes wrong.
  struct WriteFault {
    bool error = true;  // return -1
    // Otherwise a short write: deliver this many bytes, and always fewer than
    // asked; or, with endAfterCr, exactly through the first CR.
    std::size_t delivered = 0;
    bool endAfterCr = false;
  };

  FakePlatform() = default;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  virtual ~FakePlatform() = default;

  // Named files. A link is a second name for the same file; a view is one
  // that shows it on another volume (as an overlay mount does).
  void addFile(const std::string& name, std::string content, DeviceKind kind = DeviceKind::disk);
  void addDirectory(const std::string& name);
  void addLink(const std::string& name, const std::string& target);
  void addView(const std::string& name, const std::string& target);
  void setReadOnly(const std::string& name) { files_.at(name)->readOnly = true; }
  bool exists(const std::string& name) const { return files_.count(name) != 0; }
  const std::string& contentOf(const std::string& name) const;

  // An open handle on an unnamed file: standard input, say, or a pipe.
  Handle openStream(std::string content, DeviceKind kind);
  // What has been written through a handle's file so far.
  const std::string& writtenTo(Handle handle) const;

  // When set, only handles opened by this name have their reads split and
  // suffer the faults below, and only their calls are numbered for them.
  std::string faultTarget;

  // Successive reads (the one-byte reads included) return at most these
  // counts, in turn, cycling; empty means as many as asked.
  std::vector<std::size_t> readStrides;
  // Read calls (numbered from 0) that fail, and the call
  // from which every read fails (-1: none).
  std::set<int> failingReads;
  int failReadsFrom = -1;
  // Write calls (numbered from 0) that go wrong, and the call from which
  // every write fails (-1: none).
  std::map<int, WriteFault> writeFaults;
  int failWritesFrom = -1;
  bool failStepBack = false;
  bool failClose = false;
  bool failEmpty = false;
  // Names the description of whose open file fails.
  std::set<std::string> failingIdentities;
  // The handles that stand for the process's standard input and output.
  Handle standardInputHandle = kNoHandle;
  Handle standardOutputHandle = kNoHandle;
  // Handles that read what a user types on a console.
  std::set<Handle> consoleInputs;
  // Handles that show in a console window that is the process's own.
  std::set<Handle> ownConsoleWindows;
  // For each handle, the code pages the text written to it was said to be
  // in, in turn, each with the count of bytes written to it before.
  std::map<Handle, std::vector<std::pair<std::size_t, unsigned>>> shownCodePages;
  // Every block allocation fails (for the fault target's handles only, when
  // one is set).
  bool failAllocations = false;
  // Allocations of more than this fail, whoever asks.
  std::size_t largestAllocation = SIZE_MAX;
  // A handle's number is given again to the next open after its close, as
  // POSIX gives the lowest free descriptor; otherwise numbers are never
  // reused, and a use after close is caught.
  bool reuseHandles = false;

  // What each read asked for and each write offered, of the fault target's
  // handles (every handle's, when none is set).
  std::vector<std::size_t> readSizes;
  std::vector<std::size_t> writeSizes;

  int readCalls() const { return readCalls_; }
  int writeCalls() const { return writeCalls_; }
  int stepBackCalls() const { return stepBackCalls_; }
  // Calls numbered for the faults so far, and how many of them went wrong.
  int targetedReads() const { return targetedReads_; }
  int targetedWrites() const { return targetedWrites_; }
  int faultsInjected() const { return faultsInjected_; }
  // Handles opened by name and not closed yet.
  int openFiles() const;

  Handle openFile(const char* name, Access access, bool& created) override;
  bool identify(Handle handle, FileIdentity& identity) override;
  bool empty(Handle handle) override;
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override;
  bool stepBack(Handle handle) override;
  bool close(Handle handle) override;
  DeviceKind classify(Handle handle) override;
  bool typedOnConsole(Handle handle) override { return consoleInputs.count(handle) != 0; }
  bool ownsConsoleWindow(Handle handle) override { return ownConsoleWindows.count(handle) != 0; }
  void showTextIn(Handle handle, unsigned codePage) override;
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override;
  Handle standardInput() override { return standardInputHandle; }
  Handle standardOutput() override { return standardOutputHandle; }

 private:
  struct OpenFile {
    std::shared_ptr<File> file;
    std::string name;
    std::uint64_t volume = 1;
    std::size_t position = 0;
    bool open = true;
  };

  Handle addHandle(std::shared_ptr<File> file, std::string name = "");
  bool targeted(const OpenFile& open) const;
  OpenFile& at(Handle handle);
  std::size_t nextStride(std::size_t asked);
  bool readFails(int call) const;

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<std::string, std::uint64_t> volumes_;
  std::uint64_t nextNumber_ = 1;
  std::vector<OpenFile> handles_;
  std::size_t strideIndex_ = 0;
  int readCalls_ = 0;
  int writeCalls_ = 0;
  int stepBackCalls_ = 0;
  int targetedReads_ = 0;
  int targetedWrites_ = 0;
  int faultsInjected_ = 0;
};

}  // namespace tidyline::testing
