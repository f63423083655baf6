// The calls under a named disk file's block, watched by a test: counted, and
// made to fail, to write short or to be interrupted where the test says.
//   - On POSIX the system calls themselves: read(), write(), lseek() and
//     close() reach wrappers first (the test is linked with --wrap for them),
//     whichever platform makes them.
//   - On Windows the platform's calls on what watchedPlatform() opens: the
//     real platform's, which make the system calls.
// While no test is watching, every call passes through.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "textio/platform.h"

namespace tidyline::testing {

// What a watched call does instead of its plain self.
struct Fault {
  // `interrupted` is POSIX's EINTR; Windows has no such thing.
  enum Kind { error, shortWrite, interrupted } kind = error;
  std::size_t bytes = 0;  // a short write delivers this many
};

struct Hooks {
  bool watching = false;
  // Calls numbered from 0, while watching: reads of anything, writes of
  // files (not of the standard streams), moves of a position.
  int reads = 0;
  int writes = 0;
  int seeks = 0;
  std::vector<std::size_t> readSizes;   // what each read asked for
  std::vector<std::size_t> writeSizes;  // what each write offered
  std::map<int, Fault> readFaults;
  std::map<int, Fault> writeFaults;
  int failWritesFrom = -1;  // every write from this one on fails (-1: none)
  bool failClose = false;   // a close releases the file, then fails
};

extern Hooks hooks;

// The platform whose calls the hooks watch.
Platform& watchedPlatform();

}  // namespace tidyline::testing
