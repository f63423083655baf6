// The ways a system write goes wrong, in one table for every test that makes
// each write of a file go wrong in turn: the streams' rule (one retry; the
// second fault in a row is final, textio/faults_in_a_row.h) decides which
// of them a file survives.
#pragma once

#include <functional>

#include "platform/testing/faulty_platform.h"

namespace tidyline::testing {

struct WriteFaultMode {
  const char* what;
  // Makes the fault target's write `k` go wrong (and, in some modes, those
  // after it).
  std::function<void(FaultyPlatform&, int k)> inject;
  // Whether the one retry saves the file.
  bool recovers;
};

// A short write delivers 300 bytes, or 100 before the errors, or one fewer
// than asked when that is less (platform/testing/faulty_platform.h).
inline const WriteFaultMode kWriteFaultModes[] = {
    {"an error once",
     [](FaultyPlatform& p, int k) { p.writeFaults[k] = FaultyPlatform::WriteFault{}; }, true},
    {"short once",
     [](FaultyPlatform& p, int k) {
       p.writeFaults[k] = FaultyPlatform::WriteFault{false, 300};
     },
     true},
    {"a CR without its LF once",
     [](FaultyPlatform& p, int k) {
       p.writeFaults[k] = FaultyPlatform::WriteFault{false, 0, true};
     },
     true},
    {"nothing delivered once",
     [](FaultyPlatform& p, int k) {
       p.writeFaults[k] = FaultyPlatform::WriteFault{false, 0};
     },
     true},
    {"an error twice, then fine",
     [](FaultyPlatform& p, int k) {
       p.writeFaults[k] = FaultyPlatform::WriteFault{};
       p.writeFaults[k + 1] = FaultyPlatform::WriteFault{};
     },
     false},
    {"short, then errors",
     [](FaultyPlatform& p, int k) {
       p.writeFaults[k] = FaultyPlatform::WriteFault{false, 100};
       p.failWritesFrom = k + 1;
     },
     false},
    {"errors from here on", [](FaultyPlatform& p, int k) { p.failWritesFrom = k; }, false},
};

}  // namespace tidyline::testing
