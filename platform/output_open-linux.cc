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

// Creates `name` in the folder open as `folder`, only where `check`, if any,
// allows: -1 with errno set otherwise.
int createIn(int folder, const char* name, CreationCheck* check) {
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

// Creates the missing file that the symbolic link `name` leads to. The
// links are followed by hand so that the file is created with O_EXCL, and so
// known to be this call's own: a file that appears there meanwhile is never
// taken for it (the caller starts again and then finds it there). Each link
// is followed only where the system would follow it, at most as many in a
// row as it follows, and each step is taken from the folder the last one
// found, held open: no step can be sent elsewhere between its check and its
// use, and no path grows with the chain.
Outcome createLinkTarget(const char* name, int& fd, CreationCheck* check) {
  const bool linksAreProtected = linksProtected();
  Place place;
  if (!placeOf(AT_FDCWD, name, place)) return Outcome::failed;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    Outcome followed = followLink(place, linksAreProtected);
    if (followed != Outcome::opened) return followed;
    fd = createIn(place.folder.get(), place.name.c_str(), check);
    if (fd >= 0) return Outcome::opened;
    if (errno != EEXIST) return Outcome::failed;
  }
  errno = ELOOP;
  return Outcome::failed;
}

// One round of opening an output that was there a moment ago.
Outcome openExistingForWriting(const char* name, int& fd, bool& created, CreationCheck* check) {
  // Hold on to the file the name leads to, so that the open below can be
  // told to have reached that very file: an inode that is held can't have
  // its number given to another file.
  int held = openRetrying(name, O_PATH);
  if (held < 0) {
    if (errno != ENOENT) return Outcome::failed;
    // It leads nowhere: removed since the exclusive create (start again), or
    // a symbolic link to a missing file, whose target is to be created.
    Outcome outcome = createLinkTarget(name, fd, check);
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

// Creates `name` when it is missing; with `check`, in its folder held open,
// so that the folder judged is the one the file is made in.
int createNamed(const char* name, CreationCheck* check) {
  if (check == nullptr) return openRetrying(name, O_WRONLY | O_CREAT | O_EXCL);
  Place place;
  if (!placeOf(AT_FDCWD, name, place)) return -1;
  return createIn(place.folder.get(), place.name.c_str(), check);
}

}  // namespace

// Creates only what is missing (O_EXCL), so that a file made here is known
// to be new; otherwise opens what is there without emptying it. Unlike
// Windows' OPEN_ALWAYS, an open with O_CREAT does not say whether it made
// the file: hence the rounds.
int openOutputFile(const char* name, bool& created, CreationCheck* check) {
  for (int round = 0; round < kOpenRounds; ++round) {
    int fd = createNamed(name, check);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    switch (openExistingForWriting(name, fd, created, check)) {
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

}  // namespace tidyline::posix
