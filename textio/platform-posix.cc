// The platform on POSIX systems: system calls only.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "textio/platform.h"

// Positions past 2 GiB must fit, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");

// Holding a file without opening it for reading or writing (below) needs
// O_PATH: it follows links, creates nothing, needs no access to the file
// itself and wakes no device or FIFO. No other flag does all of that.
#ifndef O_PATH
#error "the output's open needs O_PATH (Linux 2.6.39 or later)"
#endif

namespace tidyline {
namespace {

constexpr mode_t kOrdinaryFileMode = 0666;  // before the umask
constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY;

// How often the opening of an output starts again when the name changes
// under it (removed or replaced between two steps).
constexpr int kOpenRounds = 8;
// How many links in a row are followed by hand, as the system follows them
// before it gives up (ELOOP).
constexpr int kLinkHops = 40;

// Linux's ST_NOSYMFOLLOW (5.10 and later), which older headers lack.
constexpr unsigned long kNoSymlinkFollowing = 0x2000;

int toFd(Handle handle) { return static_cast<int>(handle); }

int openRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | kCommonFlags, kOrdinaryFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The same, for `name` in the folder open as `folder`.
int openAtRetrying(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = openat(folder, name, flags | kCommonFlags, kOrdinaryFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

enum class Outcome { opened, again, failed };

// A descriptor that is closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether `fd` is the file held as `held`: again when not, failed when the
// system can't tell.
Outcome compareWithHeld(int fd, int held) {
  struct stat now {};
  struct stat was {};
  if (fstat(fd, &now) != 0 || fstat(held, &was) != 0) return Outcome::failed;
  return now.st_dev == was.st_dev && now.st_ino == was.st_ino ? Outcome::opened : Outcome::again;
}

// Lets writes to `fd` wait again, as after a plain open.
bool blockAgain(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

// A name's last part and the folder it is in, held open, so that what is
// done with the name is done in that very folder, however the path to it
// changes meanwhile.
struct Place {
  UniqueFd folder;
  std::string name;
};

// The place `path` names, relative to the folder `from` (or AT_FDCWD). Any
// links on the way to the folder are followed by the system, under its own
// rules for links inside a path: the folder is opened as "folder/.", so that
// a link that ends its part of the path is inside the path there too, as it
// is in `path`. Fails with EISDIR when `path` ends in a slash.
bool placeOf(int from, const std::string& path, Place& place) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1) + ".";
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.name.empty()) {
    errno = EISDIR;
    return false;
  }
  place.folder = UniqueFd(openAtRetrying(from, folder.c_str(), O_PATH | O_DIRECTORY));
  return static_cast<bool>(place.folder);
}

// fs.protected_symlinks as it is set now; on where it can't be read.
bool linksProtected() {
  UniqueFd setting(openRetrying("/proc/sys/fs/protected_symlinks", O_RDONLY));
  char value = '1';
  return !setting || ::read(setting.get(), &value, 1) != 1 || value != '0';
}

// Whether the system would follow the link `link` in the folder `folder`:
// with fs.protected_symlinks on, a link in a sticky folder that everybody
// may write to (such as /tmp) is followed only by its owner, or when the
// folder's owner owns it too; no link is followed on a nosymfollow mount.
bool mayFollow(int folder, int link, const struct stat& linkInfo, bool linksAreProtected) {
  struct statvfs volume {};
  if (fstatvfs(link, &volume) != 0 || (volume.f_flag & kNoSymlinkFollowing) != 0) return false;
  if (!linksAreProtected || linkInfo.st_uid == geteuid()) return true;
  struct stat folderInfo {};
  if (fstat(folder, &folderInfo) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (folderInfo.st_mode & kShared) != kShared || folderInfo.st_uid == linkInfo.st_uid;
}

// Follows the link at `place` one step: `place` becomes where it leads.
// Again when no link is there any more (the caller starts over, and the
// system opens whatever is there now).
Outcome followLink(Place& place, bool linksAreProtected) {
  UniqueFd link(openAtRetrying(place.folder.get(), place.name.c_str(), O_PATH | O_NOFOLLOW));
  if (!link) return errno == ENOENT ? Outcome::again : Outcome::failed;
  struct stat info {};
  if (fstat(link.get(), &info) != 0) return Outcome::failed;
  if (!S_ISLNK(info.st_mode)) return Outcome::again;
  if (!mayFollow(place.folder.get(), link.get(), info, linksAreProtected)) {
    errno = EACCES;
    return Outcome::failed;
  }
  // The link held open is read: the one whose owner was checked.
  std::string target(PATH_MAX, '\0');
  ssize_t length = readlinkat(link.get(), "", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return Outcome::failed;
  target.resize(static_cast<std::size_t>(length));
  // A relative target is relative to the link's folder.
  Place next;
  if (!placeOf(place.folder.get(), target, next)) return Outcome::failed;
  place = std::move(next);
  return Outcome::opened;
}

// Creates the missing file that the symbolic link `name` leads to. The
// links are followed by hand so that the file is created with O_EXCL, and so
// known to be this call's own: a file that appears there meanwhile is never
// taken for it (the caller starts again and then finds it there). Each link
// is followed only where the system would follow it, at most as many in a
// row as it follows, and each step is taken from the folder the last one
// found, held open: no step can be sent elsewhere between its check and its
// use, and no path grows with the chain.
Outcome createLinkTarget(const char* name, int& fd) {
  const bool linksAreProtected = linksProtected();
  Place place;
  if (!placeOf(AT_FDCWD, name, place)) return Outcome::failed;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    Outcome followed = followLink(place, linksAreProtected);
    if (followed != Outcome::opened) return followed;
    fd = openAtRetrying(place.folder.get(), place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) return Outcome::opened;
    if (errno != EEXIST) return Outcome::failed;
  }
  errno = ELOOP;
  return Outcome::failed;
}

// One round of opening an output that was there a moment ago.
Outcome openExistingForWriting(const char* name, int& fd, bool& created) {
  // Hold on to the file the name leads to, so that the open below can be
  // told to have reached that very file: an inode that is held can't have
  // its number given to another file.
  int held = openRetrying(name, O_PATH);
  if (held < 0) {
    if (errno != ENOENT) return Outcome::failed;
    // It leads nowhere: removed since the exclusive create (start again), or
    // a symbolic link to a missing file, whose target is to be created.
    Outcome outcome = createLinkTarget(name, fd);
    created = outcome == Outcome::opened;
    return outcome;
  }
  // O_CREAT stays, so that the system's protection of other users' files in
  // shared sticky folders (fs.protected_regular) applies; no O_TRUNC: the
  // file may yet be refused, and then it must not be touched. O_NONBLOCK: a
  // FIFO that nobody reads fails (ENXIO) instead of waiting for a reader.
  fd = openRetrying(name, O_WRONLY | O_CREAT | O_NONBLOCK);
  if (fd < 0) {
    ::close(held);
    return Outcome::failed;
  }
  // When the held file was removed or replaced meanwhile, whatever is there
  // now is looked at afresh.
  Outcome outcome = compareWithHeld(fd, held);
  ::close(held);
  if (outcome == Outcome::opened && !blockAgain(fd)) outcome = Outcome::failed;
  if (outcome != Outcome::opened) ::close(fd);
  return outcome;
}

// Opens what is there, as it is, without O_CREAT: with it, the system
// refuses other users' files in shared sticky folders such as /tmp, which
// are readable all the same. Then creates it when missing: O_CREAT without
// O_TRUNC never replaces a file that appears meanwhile.
int openForReading(const char* name) {
  int fd = openRetrying(name, O_RDONLY);
  if (fd < 0 && errno == ENOENT) fd = openRetrying(name, O_RDONLY | O_CREAT);
  return fd;
}

// Creates only what is missing (O_EXCL), so that a file made here is known
// to be new; otherwise opens what is there without emptying it. Unlike
// Windows' OPEN_ALWAYS, an open with O_CREAT does not say whether it made
// the file: hence the rounds.
int openForWriting(const char* name, bool& created) {
  for (int round = 0; round < kOpenRounds; ++round) {
    int fd = openRetrying(name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    switch (openExistingForWriting(name, fd, created)) {
      case Outcome::opened:
        return fd;
      case Outcome::failed:
        return -1;
      case Outcome::again:
        break;
    }
  }
  return -1;  // the name kept changing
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
    int fd = access == Access::read ? openForReading(name) : openForWriting(name, created);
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

  bool empty(Handle handle) override { return ftruncate(toFd(handle), 0) == 0; }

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
