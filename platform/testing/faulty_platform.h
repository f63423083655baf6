// Faults on any platform: a decorator that splits reads at chosen strides,
// makes chosen calls fail, and notes what each read asked for and each write
// offered, over the in-memory platform or the real system alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing/forwarding_platform.h"

namespace tidyline::testing {

class FaultyPlatform : public ForwardingPlatform {
 public:
  // How the write with a given call number goes wrong.
  struct WriteFault {
    bool error = true;  // return -1
    // Otherwise a short write: deliver this many bytes, and always fewer than
    // asked; or, with endAfterCr, exactly through the first CR.
    std::size_t delivered = 0;
    bool endAfterCr = false;
  };

  explicit FaultyPlatform(Platform& under) : ForwardingPlatform(under) {}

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
  bool failMakeEmpty = false;
  // When set, what locking a handle for writing answers, without asking the
  // platform under it.
  std::optional<WriteLock> lockAnswer;
  // Names the description of whose open file fails.
  std::set<std::string> failingIdentities;
  // Every block allocation fails (for the fault target's handles only, when
  // one is set).
  bool failAllocations = false;
  // Allocations of more than this fail, whoever asks.
  std::size_t largestAllocation = SIZE_MAX;

  // What each read asked for and each write offered, of the fault target's
  // handles (every handle's, when none is set).
  std::vector<std::size_t> readSizes;
  std::vector<std::size_t> writeSizes;

  int readCalls() const { return readCalls_; }
  int writeCalls() const { return writeCalls_; }
  int stepBackCalls() const { return stepBackCalls_; }
  // The steps back the platform under it refused.
  int refusedStepBacks() const { return refusedStepBacks_; }
  // Calls numbered for the faults so far, and how many of them went wrong.
  int targetedReads() const { return targetedReads_; }
  int targetedWrites() const { return targetedWrites_; }
  int faultsInjected() const { return faultsInjected_; }

  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override;
  bool identify(Handle handle, FileIdentity& identity) override;
  WriteLock lockForWriting(Handle handle) override;
  bool makeEmpty(Handle handle) override;
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override;
  bool stepBack(Handle handle) override;
  bool close(Handle handle) override;
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override;

 private:
  // Whether the handle's calls are the fault target's; a handle not opened
  // by name here is one only while no target is set.
  bool targeted(Handle handle) const;
  std::size_t nextStride(std::size_t asked);
  bool readFails(int call) const;

  // The names the open handles were opened by.
  std::map<Handle, std::string> names_;
  std::size_t strideIndex_ = 0;
  int readCalls_ = 0;
  int writeCalls_ = 0;
  int stepBackCalls_ = 0;
  int refusedStepBacks_ = 0;
  int targetedReads_ = 0;
  int targetedWrites_ = 0;
  int faultsInjected_ = 0;
};

}  // namespace tidyline::testing
