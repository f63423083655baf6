// The platform's calls on Windows, watched: a platform that passes every call
// to the real one, counting and failing those the hooks name.
#include <algorithm>
#include <type_traits>

#include "textio/testing/watched_calls.h"

namespace tidyline::testing {
namespace {

// Overrides each forward to the system platform. While the hooks are watching, reads, writes and
// step backs are counted on the way, and a chosen read, write or close reports failure. The class
// has no state of its own: counts and faults live in the global hooks, so a test sets them there
// before the calls it wants to catch.
class WatchedPlatform final : public Platform {
 public:
  Handle openFile(const char* name, Access access, bool& created) override {
    return real().openFile(name, access, created);
  }
  bool identify(Handle handle, FileIdentity& identity) override {
    return real().identify(handle, identity);
  }
  bool empty(Handle handle) override { return real().empty(handle); }

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    if (hooks.watching) {
      // The number is taken before the fault lookup, so a failed read uses one up: if read 0
      // fails, its retry is read 1.
      int call = hooks.reads++;
      hooks.readSizes.push_back(size);
      if (auto f = hooks.readFaults.find(call);
          f != hooks.readFaults.end() && f->second.kind == Fault::error) {
        return -1;
      }
    }
    return real().read(handle, buffer, size);
  }

  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    // Standard output is left out so that what a test prints doesn't shift the numbers of the file
    // writes.
    if (hooks.watching && handle != real().standardOutput()) {
      int call = hooks.writes++;
      hooks.writeSizes.push_back(size);
      // A negative value turns this off. With 2, writes 0 and 1 go on to the table below and every
      // later one fails.
      if (hooks.failWritesFrom >= 0 && call >= hooks.failWritesFrom) return -1;
      if (auto f = hooks.writeFaults.find(call); f != hooks.writeFaults.end()) {
        if (f->second.kind != Fault::shortWrite) return -1;
        // At least one byte is held back, so the write really is short: a fault of 300 bytes on a
        // write of 100 passes on 99.
        return real().write(handle, data, std::min(f->second.bytes, size - 1));
      }
    }
    return real().write(handle, data, size);
  }

  bool stepBack(Handle handle) override {
    if (hooks.watching) ++hooks.seeks;
    return real().stepBack(handle);
  }

  bool close(Handle handle) override {
    // The real close comes first, so a failure made up here leaks no handle.
    bool closed = real().close(handle);
    return closed && !(hooks.watching && hooks.failClose);
  }

  DeviceKind classify(Handle handle) override { return real().classify(handle); }
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override {
    return real().allocateBlock(handle, size);
  }
  Handle standardInput() override { return real().standardInput(); }
  Handle standardOutput() override { return real().standardOutput(); }

 private:
  static Platform& real() { return systemPlatform(); }
};

// It holds nothing, so it has no destructor to run at exit.
static_assert(std::is_trivially_destructible_v<WatchedPlatform>);

}  // namespace

Hooks hooks;

Platform& watchedPlatform() {
  static WatchedPlatform platform;
  return platform;
}

}  // namespace tidyline::testing
