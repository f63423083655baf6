// What Linux tells of a block device's make-up (textio/platform.h's
// DeviceMakeup), read from its own account in /sys/dev/block and from the
// loop driver.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textio/platform.h"

namespace tidyline::posix {

// `identity` as `info`, a stat() of the file, tells it.
void describe(const struct stat& info, FileIdentity& identity);

// What the block device numbered `device` keeps its bytes in; `fd`, unless
// -1, is open on it. False when the system can't tell.
bool describeBlockDevice(std::uint64_t device, int fd, DeviceMakeup& makeup);

}  // namespace tidyline::posix
