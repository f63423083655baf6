// What Linux tells of storage: its loop devices and the files they keep
// their bytes in, what a block device is made of, and what holds one open,
// read from the kernel's own numbers (the loop driver, /proc/partitions,
// /sys/dev/block, mountinfo).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage.h"

namespace tidyline::posix {

// Every loop device with bytes to show, and the file it keeps them in: the
// device and number the loop driver holds, read through the device; where
// the device can't be opened (an ordinary user, no device file), the name
// in /sys, looked up; where neither tells, listed as not told (a device /sys
// doesn't show is never taken as detached). False when /proc/partitions
// can't be read.
bool listLoopDevices(std::vector<LoopDevice>& loops);

// What the block device numbered `device` is made of, from /sys/dev/block:
// a partition of a whole device, a loop device, or its own storage. False
// when the system can't tell: no entry (a file system kept in memory, on
// several devices or elsewhere, or /sys hidden), or one stacked over others.
bool describeBlockDevice(std::uint64_t device, DeviceMakeup& makeup);

// What holds the block device numbered `device` open: nothing, when it opens
// exclusively; a file system mounted from it, when this mount namespace
// shows one; otherwise something else. Unknown when it can't be opened.
DeviceUse useOfBlockDevice(std::uint64_t device);

}  // namespace tidyline::posix
