// Real files for tests: a fresh directory, and whole files read and written
// byte for byte.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tidyline::testing {

// Removes the folders in `temp` named `prefix`, a process number and "-",
// whose process is no longer running: what a test killed before its clean-up
// left. (Asked of the kernel: a process that runs answers kill(pid, 0), or
// is another user's; not of /proc, where an emulator such as qemu-user tells
// its own story.) On Windows, where a folder in use can't be removed, none.
inline void removeFoldersOfGoneProcesses(const std::filesystem::path& temp, const char* prefix) {
#ifndef _WIN32
  std::error_code error;
  const std::string wanted = prefix;
  for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(wanted, 0) != 0) continue;
    long pid = 0;
    char dash = 0;
    if (std::sscanf(name.c_str() + wanted.size(), "%ld%c", &pid, &dash) != 2 || dash != '-' ||
        pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
      continue;
    }
    std::filesystem::remove_all(entry.path(), error);
  }
#else
  static_cast<void>(temp);
  static_cast<void>(prefix);
#endif
}

// A fresh directory for one test, removed with everything in it afterwards:
// "tidyline-PID-RANDOM" in the temporary folder. A test killed before it
// could remove its folder leaves it behind; the next one made removes the
// folders of processes that have gone.
class TempDir {
 public:
  TempDir() : TempDir("tidyline-", 0) {}
  // Named `prefix`, the process number, "-" and a random number below
  // `names` (any, when 0); the leftovers removed are those of `prefix`.
  TempDir(const char* prefix, unsigned long names) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    removeFoldersOfGoneProcesses(temp, prefix);
    std::random_device random;
    const std::string self = prefix + std::to_string(processId()) + "-";
    do {
      path_ = temp / (self + (names != 0 ? std::to_string(random() % names)
                                         : std::to_string(random()) + std::to_string(random())));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static long processId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
  }

  std::filesystem::path path_;
};

// Creates or replaces the file at `path` with exactly `bytes`.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes of the file at `path`; empty when it can't be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace tidyline::testing
