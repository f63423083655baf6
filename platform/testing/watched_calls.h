// The system calls under the POSIX platform, watched by a test: what only
// the real system shows (interrupted calls, which the platform makes again;
// files past 4 GiB; the opening of files racing with other processes, and
// the fstat() calls inside that opening made to fail or to tell of another
// file), made to happen where the test says. A fault of one of the
// platform's own calls (identify, empty, read, write) is the fault
// decorator's, over the real platform too (platform/testing/faulty_platform.h),
// which also notes what each read asked for.
// A test that links platform_watched_calls is linked with --wrap for read(),
// write(), lseek(), open(), openat(), fstat(), ioctl(), unlink() and unlinkat(), so
// that the platform's calls reach the wrappers first. Without a hook set,
// and while no test is watching, every call passes through.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tidyline::testing {

struct Hooks {
  bool watching = false;
  // Calls numbered from 0, while watching: reads of anything, writes of
  // files (not of the standard streams), moves of a position.
  int reads = 0;
  int writes = 0;
  int seeks = 0;
  // The calls that fail with EINTR.
  std::set<int> interruptedReads;
  std::set<int> interruptedWrites;

  // The opening of files, watched or not.
  // Before each open, with its name (as given: relative to its folder for
  // openat()) and flags. Opens made by the hook itself pass through.
  std::function<void(const std::string& name, int flags)> beforeOpen;
  // Then: an errno value to make the open fail with, or 0 to let it be.
  std::function<int(const std::string& name, int flags)> openError;
  // Before each ioctl(): an errno value to make it fail with, or 0.
  std::function<int(unsigned long request)> ioctlError;
  // After each successful fstat: may change the answer, or return false to
  // make the call fail with EIO.
  std::function<bool(int fd, struct stat& info)> afterFstat;
  // Files removed through unlink() or unlinkat().
  int removals = 0;
  // The last descriptor an open for writing returned.
  int lastWritable = -1;
  bool inHook = false;
};

extern Hooks hooks;

// The platform whose calls the hooks watch.
Platform& watchedPlatform();

}  // namespace tidyline::testing
