#include "textio/device_makeup-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "textio/posix_files-posix.h"

namespace tidyline::posix {
namespace {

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

}  // namespace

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

// The kernel's own account, in /sys/dev/block: a device stacked over others
// lists them in its "slaves"; a partition has a "partition" file, and its
// whole device is the folder above; a loop device names its backing file,
// and tells its device and number through the device open.
bool describeBlockDevice(std::uint64_t device, int fd, DeviceMakeup& makeup) {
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
  return fd >= 0 ? loopBackingOf(fd, makeup) : loopBackingNamed(folder, makeup);
}

}  // namespace tidyline::posix
