#include "platform/output_open-linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/posix_files-posix.h"

// Holding a file without opening it for reading or writing (below) needs
// O_PATH: it follows links, creates nothing, needs no access to the file
// itself and wakes no device or FIFO. No other flag does all of that.
#ifndef O_PATH
#error "the output's open needs O_PATH (Linux 2.6.39 or later)"
#endif

namespace tidyline::posix {
namespace {

// How often the opening of an output starts again when the name changes
// under it (removed or replaced between two steps).
constexpr int kOpenRounds = 8;
// How many links in a row are followed by hand, as the system follows them
// before it gives up (ELOOP).
constexpr int kLinkHops = 40;

// Linux's ST_NOSYMFOLLOW (5.10 and later), which older headers lack.
constexpr unsigned long kNoSymlinkFollowing = 0x2000;

enum class Outcome { opened, again, failed };

// Whether `fd` is the file `held` describes, a file held open since (so its
// number can't have gone to another file): again when not, failed when the
// system can't tell.
Outcome compareWithHeld(int fd, const struct stat& held) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return Outcome::failed;
  return now.st_dev == held.st_dev && now.st_ino == held.st_ino ? Outcome::opened : Outcome::again;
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

// fs.protected_symlinks as it is set now, counted as on where it can't be
// read: the open then follows no link the system might refuse to follow.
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
// Again when no link is there any more (the caller looks again at whatever
// is there now).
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

// A setting of the system's from /proc/sys, counted as `unreadable` where
// it can't be read (no /proc).
int systemSetting(const char* name, int unreadable) {
  UniqueFd setting(openRetrying(name, O_RDONLY));
  char value = 0;
  if (!setting || ::read(setting.get(), &value, 1) != 1 || value < '0' || value > '9') {
    return unreadable;
  }
  return value - '0';
}

// Whether the system would open the file `info` describes, in the folder
// `folder`, with the O_CREAT a plain open for writing has: in a sticky
// folder, another user's regular file or FIFO is refused where others may
// write the folder too (fs.protected_regular and fs.protected_fifos; 2 also
// where only the group may), unless the folder's owner owns it too. Every
// other kind of file there is refused as by an open with O_CREAT. A setting
// that can't be read counts as its strictest.
bool mayOpenInFolder(int folder, const struct stat& info) {
  struct stat folderInfo {};
  if (fstat(folder, &folderInfo) != 0) return false;
  if ((folderInfo.st_mode & S_ISVTX) == 0) return true;
  constexpr int kStrictest = 2;
  const bool regular = S_ISREG(info.st_mode);
  const bool fifo = S_ISFIFO(info.st_mode);
  int level = kStrictest;
  if (regular) level = systemSetting("/proc/sys/fs/protected_regular", kStrictest);
  if (fifo) level = systemSetting("/proc/sys/fs/protected_fifos", kStrictest);
  if ((regular || fifo) && level == 0) return true;
  if (info.st_uid == folderInfo.st_uid || info.st_uid == geteuid()) return true;
  if ((folderInfo.st_mode & S_IWOTH) != 0) return false;
  return !((folderInfo.st_mode & S_IWGRP) != 0 && (regular || fifo) && level >= 2);
}

// Creates `name` in the folder open as `folder`, only where the system
// lets this process create files and where `check`, if any, allows: -1 with
// errno set otherwise.
int createIn(int folder, const char* name, OpenCheck* check) {
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return -1;
  if (check != nullptr) {
    struct stat info {};
    if (fstat(folder, &info) != 0) return -1;
    FileIdentity identity;
    describe(info, identity);
    if (!check->mayCreateIn(identity)) {
      errno = EACCES;
      return -1;
    }
  }
  return openAtRetrying(folder, name, O_WRONLY | O_CREAT | O_EXCL);
}

// Opens for writing the file held as `held` at `place`, which `info`
// describes, once the system would let this process write it and `check`,
// if any, allows it. `check` is shown a regular file open for reading (a
// read changes nothing, an overlay copies nothing up for it), so that it
// can ask who else holds the file; any other file as held. Again when the
// name leads elsewhere by then.
Outcome openHeld(const Place& place, int held, const struct stat& info, OpenCheck* check, int& fd) {
  const int folder = place.folder.get();
  const char* name = place.name.c_str();
  if (faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Outcome::again : Outcome::failed;
  }
  if (!mayOpenInFolder(folder, info)) {
    errno = EACCES;
    return Outcome::failed;
  }
  if (check != nullptr) {
    UniqueFd probe;
    if (S_ISREG(info.st_mode)) {
      probe = UniqueFd(openAtRetrying(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
      if (probe && compareWithHeld(probe.get(), info) != Outcome::opened) return Outcome::again;
    }
    FileIdentity identity;
    describe(info, identity);
    if (!check->mayOpen(identity, probe ? probe.get() : held)) {
      errno = EACCES;
      return Outcome::failed;
    }
  }
  // No O_CREAT: a name removed meanwhile is made nowhere. O_NONBLOCK: a FIFO
  // that nobody reads fails (ENXIO) instead of waiting for a reader.
  fd = openAtRetrying(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? Outcome::again : Outcome::failed;
  Outcome outcome = compareWithHeld(fd, info);
  if (outcome == Outcome::opened && !blockAgain(fd)) outcome = Outcome::failed;
  if (outcome != Outcome::opened) ::close(fd);
  return outcome;
}

// One look at what `place` holds: creates the file when nothing is there,
// follows a link one step, or opens what is there.
Outcome openAt(Place& place, bool& created, OpenCheck* check, int& fd, int& hops) {
  UniqueFd held(openAtRetrying(place.folder.get(), place.name.c_str(), O_PATH | O_NOFOLLOW));
  if (!held) {
    if (errno != ENOENT) return Outcome::failed;
    fd = createIn(place.folder.get(), place.name.c_str(), check);
    created = fd >= 0;
    if (fd >= 0) return Outcome::opened;
    return errno == EEXIST ? Outcome::again : Outcome::failed;
  }
  struct stat info {};
  if (fstat(held.get(), &info) != 0) return Outcome::failed;
  if (!S_ISLNK(info.st_mode)) return openHeld(place, held.get(), info, check, fd);
  if (++hops > kLinkHops) {
    errno = ELOOP;
    return Outcome::failed;
  }
  Outcome followed = followLink(place, linksProtected());
  // Followed one step: the next look is at where it leads.
  return followed == Outcome::opened ? Outcome::again : followed;
}

}  // namespace

// Everything is done in the folder of the name's last part, held open, and
// links at the end are followed by hand: what is created, judged and opened
// is in the very folder that was found, however the path to it changes. A
// file is created only where nothing is (O_EXCL), so a file made here is
// known to be new; a file that is there is judged before it is opened for
// writing, and opened only if it is still the one judged.
int openOutputFile(const char* name, bool& created, OpenCheck* check) {
  created = false;
  Place place;
  if (!placeOf(AT_FDCWD, name, place)) return -1;
  int hops = 0;
  int rounds = 0;
  while (rounds < kOpenRounds) {
    int fd = -1;
    const int hopsBefore = hops;
    switch (openAt(place, created, check, fd, hops)) {
      case Outcome::opened:
        return fd;
      case Outcome::failed:
        return -1;
      case Outcome::again:
        // A link followed is progress; anything else is the name changing.
        if (hops == hopsBefore) ++rounds;
        break;
    }
  }
  return -1;  // the name kept changing
}

int openInputFile(const char* name, OpenCheck* check) {
  int fd = openRetrying(name, O_RDONLY);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Missing: created, O_CREAT without O_TRUNC never emptying a file that
  // appears meanwhile; with `check`, in its folder held and judged.
  if (check == nullptr) return openRetrying(name, O_RDONLY | O_CREAT);
  Place place;
  if (!placeOf(AT_FDCWD, name, place)) return -1;
  struct stat info {};
  if (fstat(place.folder.get(), &info) != 0) return -1;
  FileIdentity folder;
  describe(info, folder);
  if (!check->mayCreateIn(folder)) {
    errno = EACCES;
    return -1;
  }
  return openAtRetrying(place.folder.get(), place.name.c_str(), O_RDONLY | O_CREAT);
}

}  // namespace tidyline::posix
