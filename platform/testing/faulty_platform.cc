/*
 * Decides call by call whether a request goes to the platform beneath unchanged, is cut short, or
 * is answered with a failure. The public settings are read on each call, so a test can change them
 * between calls. Opening by name records the handle's name, targeted compares it with the fault
 * target, and closing forgets it.
 */
#include "platform/testing/faulty_platform.h"

#include <algorithm>
#include <cstring>

namespace tidyline::testing {

bool FaultyPlatform::targeted(Handle handle) const {
  if (faultTarget.empty()) return true;
  auto name = names_.find(handle);
  return name != names_.end() && name->second == faultTarget;
}

Handle FaultyPlatform::openFile(const char* name, Access access, bool& created, OpenCheck* check) {
  Handle handle = under().openFile(name, access, created, check);
  if (handle != kNoHandle) names_[handle] = name;
  return handle;
}

bool FaultyPlatform::identify(Handle handle, FileIdentity& identity) {
  auto name = names_.find(handle);
  if (name != names_.end() && failingIdentities.count(name->second) != 0) return false;
  return under().identify(handle, identity);
}

WriteLock FaultyPlatform::lockForWriting(Handle handle) {
  if (lockAnswer && targeted(handle)) {
    ++faultsInjected_;
    return *lockAnswer;
  }
  return under().lockForWriting(handle);
}

bool FaultyPlatform::makeEmpty(Handle handle) {
  if (failMakeEmpty && targeted(handle)) {
    ++faultsInjected_;
    return false;
  }
  return under().makeEmpty(handle);
}

std::size_t FaultyPlatform::nextStride(std::size_t asked) {
  if (readStrides.empty()) return asked;
  // With strides 3 and 1, reads asking for 8 bytes are cut to 3, 1, 3 and so on. A read that
  // fails, or one of an untargeted handle, uses up no stride.
  std::size_t stride = readStrides[strideIndex_++ % readStrides.size()];
  return std::min(asked, stride);
}

bool FaultyPlatform::readFails(int call) const {
  return failingReads.count(call) != 0 || (failReadsFrom >= 0 && call >= failReadsFrom);
}

std::ptrdiff_t FaultyPlatform::read(Handle handle, char* buffer, std::size_t size) {
  ++readCalls_;
  if (!targeted(handle)) return under().read(handle, buffer, size);
  readSizes.push_back(size);
  if (readFails(targetedReads_++)) {
    ++faultsInjected_;
    return -1;
  }
  return under().read(handle, buffer, nextStride(size));
}

std::ptrdiff_t FaultyPlatform::write(Handle handle, const char* data, std::size_t size) {
  ++writeCalls_;
  if (!targeted(handle)) return under().write(handle, data, size);
  // The number is taken before a fault is decided, so a failed write still counts and a retry is
  // looked up under the next number.
  int call = targetedWrites_++;
  writeSizes.push_back(size);
  if (failWritesFrom >= 0 && call >= failWritesFrom) {
    ++faultsInjected_;
    return -1;
  }
  auto fault = writeFaults.find(call);
  if (fault == writeFaults.end()) return under().write(handle, data, size);
  ++faultsInjected_;
  const WriteFault& f = fault->second;
  if (f.error) return -1;
  const void* cr = f.endAfterCr ? std::memchr(data, '\r', size) : nullptr;
  std::size_t through =
      cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1 : f.delivered;
  // The cap keeps the write shorter than asked; a size of 0 is set apart because 0 - 1 would wrap
  // to a huge count. For the six bytes a, b, CR, LF, c, d with endAfterCr, the CR is at 2 and
  // three bytes go through.
  return under().write(handle, data, std::min(through, size == 0 ? 0 : size - 1));
}

bool FaultyPlatform::stepBack(Handle handle) {
  ++stepBackCalls_;
  if (failStepBack) return false;
  bool stepped = under().stepBack(handle);
  if (!stepped) ++refusedStepBacks_;
  return stepped;
}

bool FaultyPlatform::close(Handle handle) {
  // Asked before the name is erased, since afterwards a set target would no longer match. The
  // handle is closed beneath even when failure is reported.
  bool isTarget = targeted(handle);
  bool closed = under().close(handle);
  names_.erase(handle);
  if (failClose && isTarget) {
    ++faultsInjected_;
    return false;
  }
  return closed;
}

std::unique_ptr<char[]> FaultyPlatform::allocateBlock(Handle handle, std::size_t size) {
  if ((failAllocations && targeted(handle)) || size > largestAllocation) {
    ++faultsInjected_;
    return nullptr;
  }
  return under().allocateBlock(handle, size);
}

}  // namespace tidyline::testing
