// The system calls under a named disk file's block, watched by a test:
// counted, and interrupted where the test says. The test is linked with
// --wrap for read(), write() and lseek(), which reach wrappers first,
// whichever platform makes them. Only what the real system shows is tested
// this way; every other fault is the fake platform's
// (textio/testing/fake_platform.h). While no test is watching, every call
// passes through.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "textio/platform.h"

namespace tidyline::testing {

struct Hooks {
  bool watching = false;
  // Calls numbered from 0, while watching: reads of anything, writes of
  // files (not of the standard streams), moves of a position.
  int reads = 0;
  int writes = 0;
  int seeks = 0;
  std::vector<std::size_t> readSizes;  // what each read asked for
  // The calls that fail with EINTR.
  std::set<int> interruptedReads;
  std::set<int> interruptedWrites;
};

extern Hooks hooks;

// The platform whose calls the hooks watch.
Platform& watchedPlatform();

}  // namespace tidyline::testing
