// The platform on Linux: system calls only. The opening of a named file,
// which holds its folder and follows links by hand, is
// platform/output_open-linux.h's; what Linux tells of storage,
// platform/storage-linux.h's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <type_traits>

#include "platform/output_open-linux.h"
#include "platform/platform.h"
#include "platform/posix_files-posix.h"
#include "platform/storage-linux.h"
#include "platform/storage.h"

// Positions past 2 GiB must fit, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace tidyline {
namespace {

int toFd(Handle handle) { return static_cast<int>(handle); }

// A lease is broken by another open of the file while it is held, and the
// holder is then sent a signal: SIGIO, whose default ends the process,
// unless another is chosen. SIGURG's default is to ignore it.
constexpr int kLeaseBreakSignal = SIGURG;

// Whether another open holds the file open as `fd` (for writing, with a read
// lease; at all, with a write lease), as the kernel answers a lease: it
// grants one only where no other open conflicts. The lease is dropped at
// once. Unknown where no lease can be had: not the file's owner and no
// CAP_LEASE, leases disabled (fs.leases-enable), or a file system without
// them.
OtherOpens askLease(int fd, int type) {
  if (fcntl(fd, F_SETSIG, kLeaseBreakSignal) != 0) return OtherOpens::unknown;
  if (fcntl(fd, F_SETLEASE, type) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return OtherOpens::none;
  }
  return errno == EAGAIN ? OtherOpens::some : OtherOpens::unknown;
}

// What Linux tells of its block and loop devices.
class LinuxStorage final : public Storage {
 public:
  bool describeDevice(std::uint64_t device, DeviceMakeup& makeup) override {
    return posix::describeBlockDevice(device, makeup);
  }
  bool listLoopDevices(std::vector<LoopDevice>& loops) override {
    return posix::listLoopDevices(loops);
  }
  DeviceUse useOf(std::uint64_t device) override { return posix::useOfBlockDevice(device); }
};

class LinuxPlatform final : public Platform {
 public:
  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override {
    created = false;
    int fd = access == Access::read ? posix::openInputFile(name, check)
                                    : posix::openOutputFile(name, created, check);
    return fd < 0 ? kNoHandle : fd;
  }

  // A descriptor that is not open describes no file, as a closed standard
  // output does.
  bool identify(Handle handle, FileIdentity& identity) override {
    struct stat info {};
    if (fstat(toFd(handle), &info) != 0) {
      identity = FileIdentity{};
      return errno == EBADF;
    }
    posix::describe(info, identity);
    return true;
  }

  OtherOpens otherOpens(Handle handle, Access access) override {
    return askLease(toFd(handle), access == Access::write ? F_RDLCK : F_WRLCK);
  }

  Storage* storage() override { return &storage_; }

  // An open file description lock: held by this open of the file, not by
  // the process, so it is released with the handle and meets the lock of
  // another open in this process too.
  WriteLock lockForWriting(Handle handle) override {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(kWriteLockByte);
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

 private:
  LinuxStorage storage_;
};

}  // namespace

// Trivially destructible (it holds no state; Platform's destructor is
// protected, non-virtual and defaulted): the function-local static below has
// no destructor to run at exit, so it still works while the console streams,
// destroyed at process exit, write out through it.
static_assert(std::is_trivially_destructible_v<LinuxPlatform>);

Platform& systemPlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace tidyline
