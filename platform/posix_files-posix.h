// What the POSIX platform and the units under it share: descriptors opened
// as every open here opens them, retried when a signal interrupts the call,
// and closed with their owner; and a file as stat() tells it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/platform.h"

namespace tidyline::posix {

inline constexpr mode_t kOrdinaryFileMode = 0666;  // before the umask
inline constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY;

inline int openRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | kCommonFlags, kOrdinaryFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The same, for `name` in the folder open as `folder`.
inline int openAtRetrying(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = openat(folder, name, flags | kCommonFlags, kOrdinaryFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

// `identity` as `info`, a stat() of the file, tells it.
inline void describe(const struct stat& info, FileIdentity& identity) {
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

}  // namespace tidyline::posix
