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

// A fresh directory for one test, removed with everything in it afterwards:
// "tidyline-PID-RANDOM" in the temporary folder. A test killed before it
// could remove its folder leaves it behind; the next one made removes the
// folders of processes that have gone.
class TempDir {
 public:
  TempDir() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    removeLeftovers(temp);
    std::random_device random;
    for (;;) {
      path_ = temp / ("tidyline-" + std::to_string(processId()) + "-" + std::to_string(random()) +
                      std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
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

  // The folders of this form whose process is no longer running. (Asked of
  // the kernel: a process that runs answers kill(pid, 0), or is another
  // user's.) On Windows, where a folder in use can't be removed, none.
  static void removeLeftovers(const std::filesystem::path& temp) {
#ifndef _WIN32
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
      const std::string name = entry.path().filename().string();
      long pid = 0;
      char dash = 0;
      if (std::sscanf(name.c_str(), "tidyline-%ld%c", &pid, &dash) != 2 || dash != '-' ||
          pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        continue;
      }
      std::filesystem::remove_all(entry.path(), error);
    }
#else
    static_cast<void>(temp);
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
