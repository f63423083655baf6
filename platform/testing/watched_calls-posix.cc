// The system calls under the platform, watched: the test is linked with
// --wrap for each call below (platform/CMakeLists.txt), which sends it here.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "platform/testing/watched_calls.h"

// With 64-bit file offsets the C library's headers may turn these calls into
// their *64 names (glibc does, on every architecture): both names are
// wrapped. The linker's --wrap decides these names.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
// The linker binds each __real_ name to the call it wraps. The wrappers below must use these
// names: a plain read() here would be sent to __wrap_read() again, without end.
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_write(int fd, const void* data, size_t size);
off_t __real_lseek(int fd, off_t offset, int whence);
off_t __real_lseek64(int fd, off_t offset, int whence);
int __real_open(const char* name, int flags, ...);
int __real_open64(const char* name, int flags, ...);
int __real_openat(int folder, const char* name, int flags, ...);
int __real_openat64(int folder, const char* name, int flags, ...);
int __real_fstat(int fd, struct stat* info);
int __real_fstat64(int fd, struct stat* info);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_unlink(const char* name);
int __real_unlinkat(int dir, const char* name, int flags);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace tidyline::testing {

// One object for the whole process: counts and functions set by one test stay until something
// resets them.
Hooks hooks;

// No decorator is needed: the watching happens below the platform, at the system calls it makes.
Platform& watchedPlatform() { return systemPlatform(); }

}  // namespace tidyline::testing

namespace {

using tidyline::testing::hooks;

using RealOpen = int (*)(const char*, int, ...);
using RealOpenAt = int (*)(int, const char*, int, ...);
using RealFstat = int (*)(int, struct stat*);

// 0, or the errno value the open is to fail with.
int beforeOpen(const char* name, int flags) {
  // An open made by a hook comes back here through the wrapper; letting it by stops endless
  // recursion. It still reaches noteOpened().
  if (hooks.inHook) return 0;
  hooks.inHook = true;
  if (hooks.beforeOpen) hooks.beforeOpen(name, flags);
  int error = hooks.openError ? hooks.openError(name, flags) : 0;
  hooks.inHook = false;
  return error;
}

int failWith(int error) {
  errno = error;
  return -1;
}

// Only write-only opens count, so O_WRONLY | O_CREAT is noted but O_RDWR is not. A failed open
// leaves the earlier descriptor in place.
int noteOpened(int fd, int flags) {
  if (fd >= 0 && (flags & O_ACCMODE) == O_WRONLY) hooks.lastWritable = fd;
  return fd;
}

int hookedOpen(RealOpen real, const char* name, int flags, mode_t mode) {
  // An injected error returns before the real call, so no file is created or emptied by it.
  if (int error = beforeOpen(name, flags)) return failWith(error);
  return noteOpened(real(name, flags, mode), flags);
}

int hookedOpenAt(RealOpenAt real, int folder, const char* name, int flags, mode_t mode) {
  if (int error = beforeOpen(name, flags)) return failWith(error);
  return noteOpened(real(folder, name, flags, mode), flags);
}

mode_t modeArgument(int flags, va_list args) {
  // Callers pass a mode only with these flags, and reading an absent argument is undefined.
  // O_TMPFILE has several bits, one shared with O_DIRECTORY, so all of them are compared.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(args, unsigned));
  }
  return 0;
}

int hookedFstat(RealFstat real, int fd, struct stat* info) {
  int result = real(fd, info);
  // The hook gets the caller's own struct, so its changes are what the caller sees. No inHook
  // guard applies here: a hook that calls fstat() would be entered again.
  if (result == 0 && hooks.afterFstat && !hooks.afterFstat(fd, *info)) {
    errno = EIO;
    return -1;
  }
  return result;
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
    // Interrupted calls use up a number too: with {0}, the first read fails and its retry, call 1,
    // goes through; {0, 1} fails twice. Nothing is read when it fails, so the position stays.
    int call = hooks.reads++;
    if (hooks.interruptedReads.count(call) != 0) {
      errno = EINTR;
      return -1;
    }
  }
  return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  // Leaving out descriptors 0 to 2 keeps a test's own printed messages from shifting the numbers.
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

int __wrap_open(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  // Variadic arguments can't be forwarded as they are, so the mode is taken out here and passed on
  // explicitly.
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return hookedOpen(__real_open, name, flags, mode);
}

int __wrap_open64(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return hookedOpen(__real_open64, name, flags, mode);
}

int __wrap_openat(int folder, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return hookedOpenAt(__real_openat, folder, name, flags, mode);
}

int __wrap_openat64(int folder, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return hookedOpenAt(__real_openat64, folder, name, flags, mode);
}

int __wrap_fstat(int fd, struct stat* info) { return hookedFstat(__real_fstat, fd, info); }
int __wrap_fstat64(int fd, struct stat* info) { return hookedFstat(__real_fstat64, fd, info); }

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  // The argument's type depends on the request, so it is carried as a pointer and handed on
  // uninterpreted.
  void* argument = va_arg(args, void*);
  va_end(args);
  if (int error = hooks.ioctlError ? hooks.ioctlError(request) : 0) return failWith(error);
  return __real_ioctl(fd, request, argument);
}

int __wrap_unlink(const char* name) {
  // Counted before the real call, so attempts that fail count as well.
  ++hooks.removals;
  return __real_unlink(name);
}
int __wrap_unlinkat(int dir, const char* name, int flags) {
  // Shares the count with unlink(), whatever the flags, so removing a folder with AT_REMOVEDIR
  // counts too.
  ++hooks.removals;
  return __real_unlinkat(dir, name, flags);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
