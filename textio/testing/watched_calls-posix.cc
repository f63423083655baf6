// The system calls under the platform, watched: the test is linked with
// --wrap=read, write, lseek, lseek64 and close, which send those calls here.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "textio/testing/watched_calls.h"

// With 64-bit file offsets glibc's headers turn lseek() into lseek64(): both
// names are wrapped. The linker's --wrap decides these names.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_write(int fd, const void* data, size_t size);
off_t __real_lseek(int fd, off_t offset, int whence);
off_t __real_lseek64(int fd, off_t offset, int whence);
int __real_close(int fd);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace tidyline::testing {

Hooks hooks;

Platform& watchedPlatform() { return systemPlatform(); }

}  // namespace tidyline::testing

namespace {

using tidyline::testing::Fault;
using tidyline::testing::hooks;

// Returns true, with errno set, when the call is to fail as `fault` says.
bool injected(const Fault& fault) {
  if (fault.kind == Fault::shortWrite) return false;
  errno = fault.kind == Fault::interrupted ? EINTR : EIO;
  return true;
}

off_t hookedSeek(off_t (*real)(int, off_t, int), int fd, off_t offset, int whence) {
  if (hooks.watching) ++hooks.seeks;
  return real(fd, offset, whence);
}

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  if (hooks.watching) {
    int call = hooks.reads++;
    hooks.readSizes.push_back(size);
    if (auto f = hooks.readFaults.find(call); f != hooks.readFaults.end() && injected(f->second)) {
      return -1;
    }
  }
  return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (hooks.watching && fd > STDERR_FILENO) {
    int call = hooks.writes++;
    hooks.writeSizes.push_back(size);
    if (hooks.failWritesFrom >= 0 && call >= hooks.failWritesFrom) {
      errno = EIO;
      return -1;
    }
    if (auto f = hooks.writeFaults.find(call); f != hooks.writeFaults.end()) {
      if (injected(f->second)) return -1;
      return __real_write(fd, data, std::min(f->second.bytes, size - 1));
    }
  }
  return __real_write(fd, data, size);
}

off_t __wrap_lseek(int fd, off_t offset, int whence) {
  return hookedSeek(__real_lseek, fd, offset, whence);
}
off_t __wrap_lseek64(int fd, off_t offset, int whence) {
  return hookedSeek(__real_lseek64, fd, offset, whence);
}

int __wrap_close(int fd) {
  int result = __real_close(fd);
  if (hooks.watching && hooks.failClose && fd > STDERR_FILENO) {
    errno = EIO;
    return -1;
  }
  return result;
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
