// What the POSIX platform and the opening of outputs share: descriptors
// opened as every open here opens them, retried when a signal interrupts
// the call, and closed with their owner.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

}  // namespace tidyline::posix
