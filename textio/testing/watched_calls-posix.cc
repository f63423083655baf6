// The system calls under the platform, watched: the test is linked with
// --wrap=read, write, lseek and lseek64, which send those calls here.
#include <unistd.h>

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
}
// NOLINTEND(bugprone-reserved-identifier)

namespace tidyline::testing {

Hooks hooks;

Platform& watchedPlatform() { return systemPlatform(); }

}  // namespace tidyline::testing

namespace {

using tidyline::testing::hooks;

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
    if (hooks.interruptedReads.count(call) != 0) {
      errno = EINTR;
      return -1;
    }
  }
  return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (hooks.watching && fd > STDERR_FILENO) {
    int call = hooks.writes++;
    if (hooks.interruptedWrites.count(call) != 0) {
      errno = EINTR;
      return -1;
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

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
