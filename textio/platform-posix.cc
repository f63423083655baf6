// The platform on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <type_traits>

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

bool isSymbolicLink(const char* name) {
  struct stat info {};
  return lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
}

// A file nobody may write to is read-only; it can't be replaced, whoever
// asks (root included), as on systems with a read-only file attribute.
bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `a` and `b` may be one file seen through two views of one file
// system. An overlay mount, or a FUSE file system passing another one
// through (bindfs), reports the file under its own device number but with
// the inode number of the file below it: the device and inode numbers then
// differ although writing to one empties the other. Two regular files with
// the same inode number, size and modification time to the nanosecond are
// taken for one; two distinct files agree in all three only by a rare
// coincidence, and that costs a refused output, never data.
bool sameFileThroughAnotherView(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_ino == b.st_ino &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether writing to the file described by `info` would reach the file open
// as `keepIntact`.
bool reachesKeptFile(Handle keepIntact, const struct stat& info) {
  if (keepIntact == kNoHandle) return false;
  struct stat kept {};
  if (fstat(toFd(keepIntact), &kept) != 0) return true;  // can't tell: refuse
  return sameFile(info, kept) || sameFileThroughAnotherView(info, kept);
}

// What a file made a moment ago by an open looks like: regular, empty, and
// under one name. Nothing else is ever taken for a file this program made.
bool looksNew(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1;
}

// Removes the file that `fd` has open and that the open of `name` has just
// created (the target, when `name` is a symbolic link), so that a refused
// output leaves nothing behind. Only when the name still leads to that very
// file and the file looks new and is not the input: what can't be told is
// left alone.
void removeCreated(const char* name, int fd, Handle keepIntact) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0 || !looksNew(mine) || reachesKeptFile(keepIntact, mine)) return;
  // The file's own name, every link followed: the link itself was there
  // before and stays.
  std::unique_ptr<char, decltype(&std::free)> path(realpath(name, nullptr), &std::free);
  if (!path) return;
  struct stat there {};
  if (lstat(path.get(), &there) == 0 && sameFile(there, mine)) unlink(path.get());
}

#ifdef O_PATH
// Holds on to a file without opening it for reading or writing: follows
// links, creates nothing, needs no access to the file itself and wakes no
// device or FIFO.
constexpr int kHoldFlags = O_PATH;
#else
constexpr int kHoldFlags = O_RDONLY | O_NONBLOCK;
#endif

// How often the opening of an output starts again when the name changes
// under it (removed between two steps).
constexpr int kOpenRounds = 8;

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    // A write to a closed pipe, and one beyond the file-size limit
    // (ulimit -f), are write failures the streams report (EPIPE, EFBIG), not
    // reasons to end the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
  }

  // Opens the input in three steps, as on Windows, where one call takes the
  // first two and the system the third.
  Handle openForReading(const char* name) override {
    // 1. Open what is there, as it is, without O_CREAT: with it, the system
    // refuses other users' files in shared sticky directories such as /tmp,
    // which are readable all the same.
    int fd = openRetrying(name, O_RDONLY);
    // 2. Create it when missing. O_CREAT without O_TRUNC never replaces a
    // file that appears meanwhile.
    if (fd < 0 && errno == ENOENT) fd = openRetrying(name, O_RDONLY | O_CREAT);
    if (fd < 0) return kNoHandle;
    // 3. Refuse a directory: Linux opens an existing one for reading, and a
    // directory is no text file.
    if (isDirectory(fd)) {
      ::close(fd);
      return kNoHandle;
    }
    return fd;
  }

  // Opens the output in up to four steps, as on Windows, so that no file is
  // emptied that must not be, and nothing this call creates stays behind
  // when it refuses. Unlike Windows' OPEN_ALWAYS, an open with O_CREAT does
  // not say whether it created the file: hence step 2's hold on what was
  // there, and a new round when the name changed under it.
  Handle openForWriting(const char* name, Handle keepIntact) override {
    for (int round = 0; round < kOpenRounds; ++round) {
      // 1. Create only what is missing (O_EXCL). A file created here is
      // known to be new: it can't be the input, its mode is the umask's
      // doing, and there is nothing to check or refuse.
      int fd = openRetrying(name, O_WRONLY | O_CREAT | O_EXCL);
      if (fd >= 0) return fd;
      if (errno != EEXIST) return kNoHandle;

      // 2. Something is there. Hold on to the file the name leads to, so
      // that step 3 can be told to have reached that very file: an inode
      // that is held can't have its number given to another file.
      int held = openRetrying(name, kHoldFlags);
      if (held < 0) {
        if (errno != ENOENT) return kNoHandle;
        // It leads nowhere: removed since step 1 (create it afresh), or a
        // symbolic link to a missing file (which O_EXCL refuses too), whose
        // target step 3 creates, as a plain open would.
        if (!isSymbolicLink(name)) continue;
      }
      bool createsTarget = held < 0;

      // 3. Open what is there. O_CREAT stays, so that the system's
      // protection of other users' files in shared sticky directories
      // applies; no O_TRUNC: the file may turn out to be the input under
      // another name or read-only, and then it must not be touched.
      fd = openRetrying(name, O_WRONLY | O_CREAT);
      struct stat info {};
      bool known = fd >= 0 && fstat(fd, &info) == 0;
      // The name led to another file by the time of step 3: the held one
      // was removed (step 3 may then have created the file) or replaced.
      bool replaced = false;
      if (held >= 0) {
        struct stat was {};
        replaced = known && fstat(held, &was) == 0 && !sameFile(was, info);
        ::close(held);
      }
      if (fd < 0) return kNoHandle;

      // 4. Check, then empty. A file that may be this call's own (a link's
      // target, or a new, empty file where the held one was) is not refused
      // for its mode; anything else that nobody may write to is. The input
      // is refused whatever else holds. (A directory never gets this far:
      // it can't be opened for writing.)
      bool mayBeOwn = createsTarget || replaced;
      bool own = createsTarget || (replaced && looksNew(info));
      bool ok = known && (own || !isReadOnly(info)) && !reachesKeptFile(keepIntact, info);
      // Empty it only where O_TRUNC would have: a regular file.
      if (ok && S_ISREG(info.st_mode)) ok = ftruncate(fd, 0) == 0;
      if (ok) return fd;
      if (mayBeOwn) removeCreated(name, fd, keepIntact);
      ::close(fd);
      return kNoHandle;
    }
    return kNoHandle;  // the name kept changing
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

// Trivially destructible (it holds no state; Platform's destructor is
// protected, non-virtual and defaulted): the function-local static below has
// no destructor to run at exit, so it still works while the console streams,
// destroyed at process exit, write out through it.
static_assert(std::is_trivially_destructible_v<PosixPlatform>);

Platform& systemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace tidyline
