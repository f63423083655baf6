// The real platform, with every file it opens moved to a chosen position at
// once, so that a test works far into a large (sparse) file without reading
// or writing up to there. Its calls are counted, as any platform's, by the
// fault decorator (platform/testing/faulty_platform.h).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tidyline::testing {

class RealPlatformFrom final : public Platform {
 public:
  // Which opened files are moved to the start.
  enum class Moves { reads, readsAndWrites };

  explicit RealPlatformFrom(std::uint64_t start, Moves moves = Moves::reads)
      : start_(start), moves_(moves) {}

  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, CreationCheck* check) override {
    Handle handle = real_.openFile(name, access, created, check);
    bool moved = access == Access::read || moves_ == Moves::readsAndWrites;
    if (handle != kNoHandle && moved && !moveTo(handle, start_)) {
      real_.close(handle);
      return kNoHandle;
    }
    return handle;
  }
  bool identify(Handle handle, FileIdentity& identity) override {
    return real_.identify(handle, identity);
  }
  bool describeDevice(std::uint64_t device, DeviceMakeup& makeup) override {
    return real_.describeDevice(device, makeup);
  }
  bool listLoopDevices(std::vector<LoopDevice>& loops) override {
    return real_.listLoopDevices(loops);
  }
  DeviceUse useOf(std::uint64_t device) override { return real_.useOf(device); }
  WriteLock lockForWriting(Handle handle) override { return real_.lockForWriting(handle); }
  // Emptying keeps the position: what is written next lands past a hole.
  bool makeEmpty(Handle handle) override { return real_.makeEmpty(handle); }
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    return real_.read(handle, buffer, size);
  }
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    return real_.write(handle, data, size);
  }
  bool stepBack(Handle handle) override { return real_.stepBack(handle); }
  bool close(Handle handle) override { return real_.close(handle); }
  DeviceKind classify(Handle handle) override { return real_.classify(handle); }
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override {
    return real_.allocateBlock(handle, size);
  }
  Handle standardInput() override { return real_.standardInput(); }
  Handle standardOutput() override { return real_.standardOutput(); }

 private:
  static bool moveTo(Handle handle, std::uint64_t position) {
#ifdef _WIN32
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(reinterpret_cast<HANDLE>(handle), to, nullptr, FILE_BEGIN) != 0;
#else
    return lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) ==
           static_cast<off_t>(position);
#endif
  }

  Platform& real_ = systemPlatform();
  std::uint64_t start_;
  Moves moves_;
};

}  // namespace tidyline::testing
