// The platform on POSIX systems: system calls only. The opening of an
// output, which follows links by hand, is textio/output_open-posix.h's.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "textio/output_open-posix.h"
#include "textio/platform.h"
#include "textio/posix_files-posix.h"

// Positions past 2 GiB must fit, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace tidyline {
namespace {

using posix::openRetrying;
using posix::UniqueFd;

int toFd(Handle handle) { return static_cast<int>(handle); }

// Opens what is there, as it is, without O_CREAT: with it, the system
// refuses other users' files in shared sticky folders such as /tmp, which
// are readable all the same. Then creates it when missing: O_CREAT without
// O_TRUNC never replaces a file that appears meanwhile.
int openForReading(const char* name) {
  int fd = openRetrying(name, O_RDONLY);
  if (fd < 0 && errno == ENOENT) fd = openRetrying(name, O_RDONLY | O_CREAT);
  return fd;
}

void describe(const struct stat& info, FileIdentity& identity) {
  identity = FileIdentity{};
  if (S_ISREG(info.st_mode)) {
    identity.type = FileIdentity::Type::regular;
    identity.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  } else if (S_ISDIR(info.st_mode)) {
    identity.type = FileIdentity::Type::directory;
  } else if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) {
    identity.type = S_ISBLK(info.st_mode) ? FileIdentity::Type::blockDevice
                                          : FileIdentity::Type::characterDevice;
    identity.device = static_cast<std::uint64_t>(info.st_rdev);
  } else if (S_ISFIFO(info.st_mode)) {
    identity.type = FileIdentity::Type::fifo;
  }
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.fileNumber = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
}

// The text of a small file of the system's (/sys, /proc), without its line
// break; false when it can't be read.
bool readSystemText(const std::string& name, std::string& text) {
  UniqueFd file(openRetrying(name.c_str(), O_RDONLY));
  if (!file) return false;
  text.assign(PATH_MAX + 16, '\0');
  std::size_t length = 0;
  ssize_t n;
  while ((n = ::read(file.get(), text.data() + length, text.size() - length)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (length += static_cast<std::size_t>(n)) == text.size()) return false;
  }
  text.resize(length);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return true;
}

// Whether the folder `name` holds no entry; false when it can't be read.
bool isEmptyFolder(const std::string& name) {
  DIR* folder = opendir(name.c_str());
  if (folder == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = readdir(folder)) {
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
      empty = false;
      break;
    }
  }
  closedir(folder);
  return empty;
}

// The loop device open as `fd`: the device and number of the file it keeps
// its bytes in, as the driver holds it open.
bool loopBackingOf(int fd, DeviceMakeup& makeup) {
  loop_info64 info{};
  if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
    if (errno != ENXIO) return false;
    makeup.kind = DeviceMakeup::Kind::plain;  // nothing attached
    return true;
  }
  makeup.kind = DeviceMakeup::Kind::loop;
  makeup.backing.type = FileIdentity::Type::regular;
  makeup.backing.volume = static_cast<std::uint64_t>(info.lo_device);
  makeup.backing.fileNumber = static_cast<std::uint64_t>(info.lo_inode);
  return true;
}

// The loop device whose /sys folder is `device`, from the name of its
// backing file: only while that name still leads to the file (not one the
// system marks deleted).
bool loopBackingNamed(const std::string& device, DeviceMakeup& makeup) {
  std::string name;
  if (!readSystemText(device + "/loop/backing_file", name)) {
    if (errno != ENOENT) return false;
    makeup.kind = DeviceMakeup::Kind::plain;  // nothing attached
    return true;
  }
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() >= kDeleted.size() &&
      name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    return false;
  }
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  makeup.kind = DeviceMakeup::Kind::loop;
  describe(info, makeup.backing);
  return true;
}

// The device numbers "major:minor" of a /sys "dev" file.
bool deviceNumberIn(const std::string& name, std::uint64_t& device) {
  std::string text;
  unsigned major = 0;
  unsigned minor = 0;
  char end = 0;
  if (!readSystemText(name, text) ||
      std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &end) != 2) {
    return false;
  }
  device = static_cast<std::uint64_t>(makedev(major, minor));
  return true;
}

constexpr unsigned kLoopMajor = 7;

class PosixPlatform final : public Platform {
 public:
  Handle openFile(const char* name, Access access, bool& created) override {
    created = false;
    int fd = access == Access::read ? openForReading(name) : posix::openOutputFile(name, created);
    return fd < 0 ? kNoHandle : fd;
  }

  bool identify(Handle handle, FileIdentity& identity) override {
    struct stat info {};
    if (fstat(toFd(handle), &info) != 0) return false;
    describe(info, identity);
    return true;
  }

  // The kernel's own account, in /sys/dev/block: a device stacked over
  // others lists them in its "slaves"; a partition has a "partition" file,
  // and its whole device is the folder above; a loop device names its
  // backing file, and tells its device and number through the device open.
  bool describeDevice(std::uint64_t device, Handle handle, DeviceMakeup& makeup) override {
    const auto number = static_cast<dev_t>(device);
    const std::string folder =
        "/sys/dev/block/" + std::to_string(major(number)) + ":" + std::to_string(minor(number));
    makeup = DeviceMakeup{};
    struct stat info {};
    if (stat((folder + "/partition").c_str(), &info) == 0) {
      makeup.kind = DeviceMakeup::Kind::partition;
      return deviceNumberIn(folder + "/../dev", makeup.whole);
    }
    if (!isEmptyFolder(folder + "/slaves")) return false;
    if (major(number) != kLoopMajor) return true;
    return handle != kNoHandle ? loopBackingOf(toFd(handle), makeup)
                               : loopBackingNamed(folder, makeup);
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
