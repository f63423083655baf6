#include "platform/storage-linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/posix_files-posix.h"

namespace tidyline::posix {
namespace {

constexpr unsigned kLoopMajor = 7;

// The text of a small file of the system's (/sys, /proc), without its last
// line break; false when it can't be read whole, or holds `largest` bytes
// or more.
bool readSystemText(const std::string& name, std::string& text, std::size_t largest) {
  UniqueFd file(openRetrying(name.c_str(), O_RDONLY));
  if (!file) return false;
  text.clear();
  char piece[4096];
  ssize_t n;
  while ((n = ::read(file.get(), piece, sizeof piece)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(piece, static_cast<std::size_t>(n));
    if (text.size() >= largest) return false;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return true;
}

// Each line of `text`, without its line break, in turn.
template <typename Each>
void forEachLine(const std::string& text, Each each) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    each(std::string(text, start, end - start));
    start = end + 1;
  }
}

// The block devices with bytes to show, as /proc/partitions lists them.
struct BlockDevice {
  std::uint64_t number;
  std::string name;
};

bool listBlockDevices(std::vector<BlockDevice>& devices) {
  std::string text;
  constexpr std::size_t kLargest = 1 << 20;
  if (!readSystemText("/proc/partitions", text, kLargest)) return false;
  forEachLine(text, [&](const std::string& line) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long blocks = 0;
    char name[NAME_MAX + 1] = {};
    if (std::sscanf(line.c_str(), "%u %u %llu %255s", &major, &minor, &blocks, name) == 4) {
      devices.push_back({static_cast<std::uint64_t>(makedev(major, minor)), name});
    }
  });
  return true;
}

// The device file of `device`, opened with `flags`: -1 with errno set when
// it can't be, ENODEV when /dev's file of that name is another device.
int openDevice(const BlockDevice& device, int flags) {
  int fd = openRetrying(("/dev/" + device.name).c_str(), flags | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_rdev) != device.number) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

// The folder /sys gives a block device.
std::string sysFolder(std::uint64_t device) {
  const auto number = static_cast<dev_t>(device);
  return "/sys/dev/block/" + std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// The name /sys gives of a loop device's backing file: false when it can't
// be read (ENOENT when nothing is attached, or /sys is hidden).
bool backingName(std::uint64_t device, std::string& name) {
  return readSystemText(sysFolder(device) + "/loop/backing_file", name, PATH_MAX + 16);
}

// Whether the kernel's own /sys shows the device and nothing attached to
// it: its folder is there, on sysfs, without a backing file. An empty
// folder or a tmpfs over /sys shows no device, which is not a detached one.
bool shownDetached(std::uint64_t device) {
  struct statfs volume {};
  struct stat info {};
  const std::string folder = sysFolder(device);
  return statfs(folder.c_str(), &volume) == 0 &&
         static_cast<unsigned long>(volume.f_type) == SYSFS_MAGIC &&
         stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         stat((folder + "/loop/backing_file").c_str(), &info) != 0 && errno == ENOENT;
}

// The backing file's size and time, from its name, where that name still
// leads to the very file the driver holds.
void addSizeAndTime(LoopDevice& loop) {
  std::string name;
  struct stat info {};
  if (!backingName(loop.device, name) || stat(name.c_str(), &info) != 0) return;
  FileIdentity named;
  describe(info, named);
  if (named.type != loop.backing.type || named.volume != loop.backing.volume ||
      named.fileNumber != loop.backing.fileNumber) {
    return;
  }
  loop.backing = named;
  loop.sizeAndTimeTold = true;
}

// The loop device open as `fd`, by the numbers its driver holds: false when
// nothing is attached.
bool loopBackingOf(int fd, LoopDevice& loop) {
  loop_info64 info{};
  if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
    loop.told = false;
    return errno != ENXIO;
  }
  loop.told = true;
  loop.backing = FileIdentity{};
  if (info.lo_rdevice != 0) {
    loop.backing.type = FileIdentity::Type::blockDevice;
    loop.backing.device = static_cast<std::uint64_t>(info.lo_rdevice);
  } else {
    loop.backing.type = FileIdentity::Type::regular;
  }
  loop.backing.volume = static_cast<std::uint64_t>(info.lo_device);
  loop.backing.fileNumber = static_cast<std::uint64_t>(info.lo_inode);
  if (loop.backing.type == FileIdentity::Type::regular) addSizeAndTime(loop);
  return true;
}

// The loop device `device`, by the name of its backing file in /sys: told
// only while that name leads to a file (not one the system marks deleted);
// false only when /sys shows nothing attached.
bool loopBackingNamed(std::uint64_t device, LoopDevice& loop) {
  std::string name;
  loop.told = false;
  if (!backingName(device, name)) return !shownDetached(device);
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() >= kDeleted.size() &&
      name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    return true;
  }
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    return true;
  }
  describe(info, loop.backing);
  loop.told = true;
  loop.sizeAndTimeTold = true;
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

// The device numbers "major:minor" of a /sys "dev" file.
bool deviceNumberIn(const std::string& name, std::uint64_t& device) {
  std::string text;
  unsigned major = 0;
  unsigned minor = 0;
  char end = 0;
  if (!readSystemText(name, text, 64) ||
      std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &end) != 2) {
    return false;
  }
  device = static_cast<std::uint64_t>(makedev(major, minor));
  return true;
}

// Whether this mount namespace shows a file system mounted from `device`:
// the third field of /proc/self/mountinfo.
bool isMountedHere(std::uint64_t device) {
  std::string text;
  constexpr std::size_t kLargest = 16 << 20;
  if (!readSystemText("/proc/self/mountinfo", text, kLargest)) return false;
  const auto number = static_cast<dev_t>(device);
  char field[32];
  std::snprintf(field, sizeof field, " %u:%u ", major(number), minor(number));
  const std::string_view wanted(field);
  bool mounted = false;
  forEachLine(text, [&](const std::string& line) {
    // "id parent major:minor ...": the field after the second blank.
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second != std::string::npos && line.compare(second, wanted.size(), wanted) == 0) {
      mounted = true;
    }
  });
  return mounted;
}

}  // namespace

bool listLoopDevices(std::vector<LoopDevice>& loops) {
  loops.clear();
  std::vector<BlockDevice> devices;
  if (!listBlockDevices(devices)) return false;
  for (const BlockDevice& device : devices) {
    if (major(static_cast<dev_t>(device.number)) != kLoopMajor) continue;
    LoopDevice loop;
    loop.device = device.number;
    UniqueFd fd(openDevice(device, O_RDONLY));
    const bool attached =
        fd ? loopBackingOf(fd.get(), loop) : loopBackingNamed(device.number, loop);
    if (attached) loops.push_back(loop);
  }
  return true;
}

// The kernel's own account, in /sys/dev/block: a device stacked over others
// lists them in its "slaves"; a partition has a "partition" file, and its
// whole device is the folder above.
bool describeBlockDevice(std::uint64_t device, DeviceMakeup& makeup) {
  const auto number = static_cast<dev_t>(device);
  const std::string folder = sysFolder(device);
  makeup = DeviceMakeup{};
  struct stat info {};
  if (stat((folder + "/partition").c_str(), &info) == 0) {
    makeup.kind = DeviceMakeup::Kind::partition;
    return deviceNumberIn(folder + "/../dev", makeup.whole);
  }
  if (!isEmptyFolder(folder + "/slaves")) return false;
  if (major(number) == kLoopMajor) makeup.kind = DeviceMakeup::Kind::loop;
  return true;
}

DeviceUse useOfBlockDevice(std::uint64_t device) {
  std::vector<BlockDevice> devices;
  if (!listBlockDevices(devices)) return DeviceUse::unknown;
  for (const BlockDevice& listed : devices) {
    if (listed.number != device) continue;
    // An exclusive open fails while anything holds the device: a file
    // system, a journal, a stacked device, a partition of it in use.
    UniqueFd fd(openDevice(listed, O_RDONLY | O_EXCL));
    if (fd) return DeviceUse::unused;
    if (errno != EBUSY) return DeviceUse::unknown;
    return isMountedHere(device) ? DeviceUse::ownFileSystem : DeviceUse::other;
  }
  return DeviceUse::unknown;
}

}  // namespace tidyline::posix
