// The platform on Linux: system calls only. The opening of an output, which
// follows links by hand, is platform/output_open-linux.h's; what Linux tells of
// storage, platform/storage-linux.h's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "platform/output_open-linux.h"
#include "platform/platform.h"
#include "platform/posix_files-posix.h"
#include "platform/storage-linux.h"

// Positions past 2 GiB must fit, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace tidyline {
namespace {

using posix::openRetrying;

int toFd(Handle handle) { return static_cast<int>(handle); }

// The byte a run writing a file locks: far past the end of any file (the
// second last a file offset can name), so that the lock never meets the
// locks other programs take on the data.
constexpr off_t kWriteLockByte = INT64_MAX - 1;

// Opens what is there, as it is, without O_CREAT: with it, the system
// refuses other users' files in shared sticky folders such as /tmp, which
// are readable all the same. Then creates it when missing: O_CREAT without
// O_TRUNC never replaces a file that appears meanwhile.
int openForReading(const char* name) {
  int fd = openRetrying(name, O_RDONLY);
  if (fd < 0 && errno == ENOENT) fd = openRetrying(name, O_RDONLY | O_CREAT);
  return fd;
}

class PosixPlatform final : public Platform {
 public:
  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, CreationCheck* check) override {
    created = false;
    int fd =
        access == Access::read ? openForReading(name) : posix::openOutputFile(name, created, check);
    return fd < 0 ? kNoHandle : fd;
  }

  bool identify(Handle handle, FileIdentity& identity) override {
    struct stat info {};
    if (fstat(toFd(handle), &info) != 0) return false;
    posix::describe(info, identity);
    return true;
  }

  bool describeDevice(std::uint64_t device, DeviceMakeup& makeup) override {
    return posix::describeBlockDevice(device, makeup);
  }

  bool listLoopDevices(std::vector<LoopDevice>& loops) override {
    return posix::listLoopDevices(loops);
  }

  DeviceUse useOf(std::uint64_t device) override { return posix::useOfBlockDevice(device); }

  // An open file description lock: held by this open of the file, not by
  // the process, so it is released with the handle and meets the lock of
  // another open in this process too.
  WriteLock lockForWriting(Handle handle) override {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriteLockByte;
    lock.l_len = 1;
    int result;
    do {
      result = fcntl(toFd(handle), F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return WriteLock::taken;
    return errno == EAGAIN || errno == EACCES ? WriteLock::heldElsewhere : WriteLock::unavailable;
  }

  bool makeEmpty(Handle handle) override { return ftruncate(toFd(handle), 0) == 0; }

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
