// What a system with block and loop devices (Linux) tells of its storage:
// what a block device is made of, the files loop devices keep their bytes
// in, and what holds a device open. Asked by the open rules only where a
// file may be storage: a block device, or a regular file that another open
// holds (platform/platform.h, Platform::otherOpens).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace tidyline {

// What a block device keeps its bytes in, as far as the device itself
// tells; a loop device's file is told by the loop devices' list.
struct DeviceMakeup {
  enum class Kind {
    plain,      // its own storage: a disk, or a loop device with no file attached
    partition,  // a part of the device `whole`
    loop,       // a loop device: its bytes are kept in a file
  };
  Kind kind = Kind::plain;
  std::uint64_t whole = 0;
};

// A loop device the system has, and the file it keeps its bytes in.
struct LoopDevice {
  std::uint64_t device = 0;
  // False when the system can't tell the file.
  bool told = false;
  // A regular file (its volume and number), or a block device.
  FileIdentity backing;
  // Whether the backing file's size and modification time are told too.
  bool sizeAndTimeTold = false;
};

// What holds a block device open besides its readers and writers.
enum class DeviceUse {
  unused,
  ownFileSystem,  // a file system mounted from this very device, seen here
  other,          // anything else: a file system elsewhere (a journal, several
                  // devices), a stacked device, a mount not seen here
  unknown,
};

class Storage {
 public:
  // What the block device numbered `device` keeps its bytes in, as far as
  // the device tells. False when the system can't tell: a device it knows
  // nothing of (the volume of a file system kept in memory, elsewhere or on
  // several devices), or one stacked over other devices.
  virtual bool describeDevice(std::uint64_t device, DeviceMakeup& makeup) = 0;

  // Every loop device of the system that keeps bytes in a file, each told
  // or marked as not told: none is left out. False when the system can't
  // list them.
  virtual bool listLoopDevices(std::vector<LoopDevice>& loops) = 0;

  // What holds the block device numbered `device` open.
  virtual DeviceUse useOf(std::uint64_t device) = 0;

 protected:
  ~Storage() = default;
};

}  // namespace tidyline
