// tidyline run as a child process that the test holds still, by ptrace,
// right after one of its openings of a file returns, so that the test can
// change the machine at that very moment (a mount, a rename) before the
// run goes on. No time is waited for: the run is stopped, not slowed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/child.h"

namespace tidyline::testing {

struct HeldRun {
  ChildResult result;
  bool traced = false;  // false where no process can be traced (qemu-user)
  bool held = false;    // false when the run ended before its `n`th opening
};

// Runs the tidyline under test in `dir` with `typed` on its standard input,
// holds it when its `n`th opening of a file (open, openat, openat2 or creat,
// counted from 1 after the program is loaded, the loader's included) has
// returned, calls `meanwhile`, and lets it run to its end.
HeldRun runHeldAfterOpen(const std::filesystem::path& dir, const std::string& typed, int n,
                         const std::function<void()>& meanwhile);

}  // namespace tidyline::testing
