// Storage set-ups for tests that leave the machine as it was however the
// test ends, killed included: the kernel undoes them.
// - Mounts are made in a child process with a mount namespace of its own:
//   nobody else sees them, and they go when the child ends. The child is
//   killed when the test process ends.
// - Loop devices are attached with autoclear: detached once nothing holds
//   them (no descriptor, no mount), so once that child has gone.
// - Files go in a scratch folder named after the process that made it;
//   a folder whose process has gone (a test killed before removing it) is
//   removed when the next scratch folder is made.
// Linux only; mounting and attaching need root.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/testing/real_files.h"

namespace tidyline::testing {

// A folder on the disk for one test process: "tidyline-ns-PID-RANDOM" in
// the temporary folder, removed with everything in it at the end. Folders
// of that form whose process has gone are removed first.
class ScratchFolder : public TempDir {
 public:
  ScratchFolder() : TempDir(kPrefix, kNames) {
    // Others (a user a test runs as) may pass through.
    chmod(path().c_str(), 0755);
  }

  // Removes the scratch folders in `temp` whose process has gone. (One whose
  // number has since been given to another process waits until that one
  // has gone too.)
  static void removeLeftovers(const std::filesystem::path& temp) {
    removeFoldersOfGoneProcesses(temp, kPrefix);
  }

  static constexpr const char* kPrefix = "tidyline-ns-";

 private:
  static constexpr unsigned long kNames = 1000000;  // short: the path is typed
};

// A loop device attached with autoclear over a file: detached by the
// kernel once its descriptor here is closed and nothing else (a mount)
// holds it.
class AutoclearLoop {
 public:
  // Attaches a free loop device over `file`, read-only when asked, its
  // partitions shown as devices of their own when asked; false (with `why`)
  // when none can be had here.
  bool attach(const std::filesystem::path& file, bool readOnly, std::string& why,
              bool partitions = false) {
    const int mode = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = open(file.c_str(), mode);
    bool attached = false;
    why = control < 0 ? "no /dev/loop-control: " + std::string(std::strerror(errno)) : "";
    // Another process may take the free device first: ask again.
    for (int tries = 0; control >= 0 && backing >= 0 && !attached && tries < 32; ++tries) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      name_ = "/dev/loop" + std::to_string(number);
      fd_ = open(name_.c_str(), mode);
      loop_config config{};
      config.fd = static_cast<__u32>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0) |
                             (partitions ? LO_FLAGS_PARTSCAN : 0);
      attached = fd_ >= 0 && ioctl(fd_, LOOP_CONFIGURE, &config) == 0;
      if (attached) break;
      const int error = errno;
      why = "can't attach " + name_ + ": " + std::strerror(error);
      close();
      if (error != EBUSY) break;
    }
    if (control >= 0) ::close(control);
    if (backing >= 0) ::close(backing);
    return attached;
  }
  ~AutoclearLoop() { close(); }
  AutoclearLoop() = default;
  AutoclearLoop(const AutoclearLoop&) = delete;
  AutoclearLoop& operator=(const AutoclearLoop&) = delete;

  // Lets the device go: detached now, or when its mounts go.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

// Makes an ext4 file system of `megabytes` in a new file `image`, every
// part of it written now (no lazy initialisation writes to it later); the
// reason when it can't be made here.
inline std::string makeExt4(const std::filesystem::path& image, int megabytes) {
  if (std::FILE* file = std::fopen(image.c_str(), "w")) std::fclose(file);
  std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
  const std::string command =
      "PATH=/usr/sbin:/sbin:$PATH mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 '" +
      image.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? "" : "mkfs.ext4 can't make a file system here";
}

// A child process in a mount namespace of its own, whose mounts are
// private, running `body`; killed when this process ends.
class OwnMounts {
 public:
  // `body` returns an empty string when it ran, otherwise why it could not
  // (the caller skips). Its test failures count for the calling test.
  explicit OwnMounts(const std::function<std::string()>& body) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ != 0) {
      ::close(report[1]);
      report_ = report[0];
      return;
    }
    ::close(report[0]);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kLost);
    std::string skip = "no mount namespace of its own: ";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      skip += std::strerror(errno);
    } else {
      skip = runCatching(body);
    }
    std::fflush(stdout);
    if (!skip.empty()) {
      (void)!write(report[1], skip.data(), skip.size());
      _exit(kSkipped);
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ~OwnMounts() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      std::string ignored;
      wait(ignored);
    }
    if (report_ >= 0) ::close(report_);
  }
  OwnMounts(const OwnMounts&) = delete;
  OwnMounts& operator=(const OwnMounts&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the child: its exit status (kSkipped with `skip` set), or
  // 128 + the signal that ended it.
  int wait(std::string& skip) {
    char piece[256];
    ssize_t n;
    while ((n = read(report_, piece, sizeof piece)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) skip.append(piece, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static constexpr int kSkipped = 77;

 private:
  static constexpr int kLost = 2;  // this process ended before it began

  static std::string runCatching(const std::function<std::string()>& body) {
    try {
      return body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "in the mount namespace: " << e.what();
      return {};
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
};

// Runs `body` in a mount namespace of its own (OwnMounts) and waits: the
// calling test fails when a check inside failed, and is skipped with the
// reason `body` gives. Call it last in a test.
inline void inOwnMounts(const std::function<std::string()>& body) {
  OwnMounts child(body);
  if (child.pid() < 0) {
    ADD_FAILURE() << "can't start a child: " << std::strerror(errno);
    return;
  }
  std::string skip;
  const int status = child.wait(skip);
  if (status == OwnMounts::kSkipped) GTEST_SKIP() << skip;
  EXPECT_EQ(status, 0) << "the checks in a mount namespace of its own failed (see above)";
}

}  // namespace tidyline::testing
