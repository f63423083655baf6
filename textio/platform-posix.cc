// The platform on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "textio/platform.h"

// Positions past 2 GiB must fit, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace tidyline {
namespace {

constexpr mode_t kOrdinaryFileMode = 0666;  // before the umask
constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY;

int toFd(Handle handle) { return static_cast<int>(handle); }

bool isDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

int openRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | kCommonFlags, kOrdinaryFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether `name` is there but leads nowhere: a symbolic link to a missing file.
bool isDanglingLink(const char* name) {
  struct stat info {};
  return lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && stat(name, &info) != 0 &&
         errno == ENOENT;
}

// A file nobody may write to is read-only; it can't be replaced, whoever
// asks (root included), as on systems with a read-only file attribute.
bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether writing to `fd` would reach the file open as `keepIntact`.
bool reachesKeptFile(Handle keepIntact, const struct stat& info) {
  if (keepIntact == kNoHandle) return false;
  struct stat kept {};
  if (fstat(toFd(keepIntact), &kept) != 0) return true;  // can't tell: refuse
  return sameFile(info, kept);
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    // A write to a closed pipe is a write failure the streams report, not a
    // reason to end the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
  }

  Handle openForReading(const char* name) override {
    // An existing file is opened as it is. O_CREAT only when it is missing:
    // with it, the system refuses other users' files in shared sticky
    // directories such as /tmp, which are readable all the same. O_CREAT
    // without O_TRUNC never replaces a file that appears meanwhile.
    int fd = openRetrying(name, O_RDONLY);
    if (fd < 0 && errno == ENOENT) fd = openRetrying(name, O_RDONLY | O_CREAT);
    if (fd < 0) return kNoHandle;
    // Linux opens an existing directory for reading; a directory is no text file.
    if (isDirectory(fd)) {
      ::close(fd);
      return kNoHandle;
    }
    return fd;
  }

  Handle openForWriting(const char* name, Handle keepIntact) override {
    // A file this call creates can be neither the input nor read-only, and
    // nothing it refuses may be left behind: create only what is missing.
    int fd = openRetrying(name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return kNoHandle;
    // Something is there. A symbolic link to a missing file (which O_EXCL
    // refuses too) has its target created, as a plain open would.
    bool createsTarget = isDanglingLink(name);
    // O_CREAT stays, so that the system's protection of other users' files
    // in shared sticky directories applies; no O_TRUNC: the file may turn
    // out to be the input under another name, and then it must not be
    // touched.
    fd = openRetrying(name, O_WRONLY | O_CREAT);
    if (fd < 0) return kNoHandle;
    struct stat info {};
    // (A directory never gets this far: it can't be opened for writing.)
    bool ok = fstat(fd, &info) == 0 && (createsTarget || !isReadOnly(info)) &&
              !reachesKeptFile(keepIntact, info);
    // Empty it only where O_TRUNC would have: a regular file.
    if (ok && S_ISREG(info.st_mode)) ok = ftruncate(fd, 0) == 0;
    if (!ok) {
      ::close(fd);
      return kNoHandle;
    }
    return fd;
  }

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    ssize_t n;
    do {
      n = ::read(toFd(handle), buffer, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : n;
  }

  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    ssize_t n;
    do {
      n = ::write(toFd(handle), data, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : n;
  }

  bool stepBack(Handle handle) override {
    return lseek(toFd(handle), -1, SEEK_CUR) != static_cast<off_t>(-1);
  }

  bool close(Handle handle) override { return ::close(toFd(handle)) == 0; }

  DeviceKind classify(Handle handle) override {
    struct stat info {};
    if (fstat(toFd(handle), &info) != 0) return DeviceKind::disk;
    if (S_ISCHR(info.st_mode)) return DeviceKind::character;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return DeviceKind::pipe;
    return DeviceKind::disk;
  }

  Handle standardInput() override { return STDIN_FILENO; }
  Handle standardOutput() override { return STDOUT_FILENO; }
};

}  // namespace

Platform& systemPlatform() {
  // Trivially destructible, so still there while static destructors write out.
  static PosixPlatform platform;
  return platform;
}

}  // namespace tidyline
