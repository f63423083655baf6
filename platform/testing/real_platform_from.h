// The real platform, with every file it opens moved to a chosen position at
// once, so that a test works far into a large (sparse) file without reading
// or writing up to there. Emptying keeps the position: what is written next
// lands past a hole. Its calls are counted, as any platform's, by the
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
#include "platform/testing/forwarding_platform.h"

namespace tidyline::testing {

class RealPlatformFrom final : public ForwardingPlatform {
 public:
  // Which opened files are moved to the start.
  enum class Moves { reads, readsAndWrites };

  explicit RealPlatformFrom(std::uint64_t start, Moves moves = Moves::reads)
      : ForwardingPlatform(systemPlatform()), start_(start), moves_(moves) {}

  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override {
    Handle handle = under().openFile(name, access, created, check);
    bool moved = access == Access::read || moves_ == Moves::readsAndWrites;
    if (handle != kNoHandle && moved && !moveTo(handle, start_)) {
      under().close(handle);
      return kNoHandle;
    }
    return handle;
  }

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

  std::uint64_t start_;
  Moves moves_;
};

}  // namespace tidyline::testing
