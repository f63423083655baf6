#include "platform/open_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/testing/fake_platform.h"
#include "platform/testing/memory_platform.h"

namespace tidyline {
namespace {

using testing::FakePlatform;
using testing::MemoryPlatform;

// What opening "out.txt" for writing does, with "in.txt" (holding "input")
// open for reading and kept intact, over a platform that reports what the
// case sets up. A refused file is left exactly as it was; only a regular
// file is emptied.
TEST(OpenOutput, RefusesWhatMustNotBeReplacedAndEmptiesOnlyRegularFiles) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> setUp;
    bool opened;
    std::string left;  // what out.txt holds afterwards
  };
  const Case cases[] = {
      {"missing: created", [](FakePlatform&) {}, true, ""},
      {"a file with text: emptied", [](FakePlatform& p) { p.addFile("out.txt", "old copy"); }, true,
       ""},
      {"read-only",
       [](FakePlatform& p) {
         p.addFile("out.txt", "precious");
         p.setReadOnly("out.txt");
       },
       false, "precious"},
      {"the input under another name", [](FakePlatform& p) { p.addLink("out.txt", "in.txt"); },
       false, "input"},
      {"the input through another view", [](FakePlatform& p) { p.addView("out.txt", "in.txt"); },
       false, "input"},
      {"a directory", [](FakePlatform& p) { p.addDirectory("out.txt"); }, false, ""},
      {"a file the system can't describe",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.failingIdentities.insert("out.txt");
       },
       false, "old copy"},
      {"a file beside an input the system can't describe now",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.failingIdentities.insert("in.txt");
       },
       false, "old copy"},
      {"a file that can't be emptied",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.faultTarget = "out.txt";
         p.failMakeEmpty = true;
       },
       false, "old copy"},
      {"a device: opened, not emptied",
       [](FakePlatform& p) { p.addFile("out.txt", "earlier", DeviceKind::character); }, true,
       "earlier"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.addFile("in.txt", "input");
    bool created = false;
    Handle input = platform.openFile("in.txt", Access::read, created);
    c.setUp(platform);
    Handle output = openOutput(platform, "out.txt", input);
    EXPECT_EQ(output != kNoHandle, c.opened) << c.what;
    EXPECT_EQ(platform.contentOf("in.txt"), "input") << c.what;
    if (platform.exists("out.txt")) {
      EXPECT_EQ(platform.contentOf("out.txt"), c.left) << c.what;
    }
    if (output != kNoHandle) platform.close(output);
    platform.close(input);
    EXPECT_EQ(platform.openFiles(), 0) << c.what << ": a refused file is released";
  }
}

// Two runs writing one file at once would each cut the other's copy short:
// while one run has "out.txt" open as its output, another's open of it,
// under any name, is refused and leaves the first run's copy as it is. A
// device is written by both, as before; where the system keeps no locks,
// the file is taken as before. Once the first run closes it, a later run
// opens it again.
TEST(OpenOutput, RefusesAFileAnotherRunIsWriting) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> setUp;
    const char* secondName;
    bool secondOpened;
    std::string left;  // what out.txt holds once the second open is done
  };
  const Case cases[] = {
      {"a file with text", [](FakePlatform& p) { p.addFile("out.txt", "old copy"); }, "out.txt",
       false, "first copy"},
      {"a file the first run created", [](FakePlatform&) {}, "out.txt", false, "first copy"},
      {"the file under another name",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.addLink("again.txt", "out.txt");
       },
       "again.txt", false, "first copy"},
      {"the file through another view",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.addView("again.txt", "out.txt");
       },
       "again.txt", false, "first copy"},
      {"a device", [](FakePlatform& p) { p.addFile("out.txt", "", DeviceKind::character); },
       "out.txt", true, "first copy"},
      {"a system that keeps no locks",
       [](FakePlatform& p) {
         p.addFile("out.txt", "old copy");
         p.lockAnswer = WriteLock::unavailable;
       },
       "out.txt", true, ""},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.setUp(platform);
    Handle first = openOutput(platform, "out.txt", kNoHandle);
    ASSERT_NE(first, kNoHandle) << c.what;
    platform.write(first, "first copy", 10);
    Handle second = openOutput(platform, c.secondName, kNoHandle);
    EXPECT_EQ(second != kNoHandle, c.secondOpened) << c.what;
    EXPECT_EQ(platform.contentOf("out.txt"), c.left) << c.what;
    if (second != kNoHandle) {
      platform.close(second);
    } else {
      EXPECT_EQ(openOutput(platform, "out.txt", kNoHandle), kNoHandle)
          << c.what << ": a refused open leaves the first run's lock in place";
    }
    platform.close(first);
    Handle later = openOutput(platform, c.secondName, kNoHandle);
    EXPECT_NE(later, kNoHandle) << c.what << ": opened again once the first run is done";
    if (later != kNoHandle) platform.close(later);
    EXPECT_EQ(platform.openFiles(), 0) << c.what;
  }
}

// A lock held by another program refuses the file, new or old, untouched.
TEST(OpenOutput, RefusesAFileLockedElsewhere) {
  FakePlatform platform;
  platform.addFile("out.txt", "their copy");
  platform.lockAnswer = WriteLock::heldElsewhere;
  EXPECT_EQ(openOutput(platform, "out.txt", kNoHandle), kNoHandle);
  EXPECT_EQ(platform.contentOf("out.txt"), "their copy");
  EXPECT_EQ(openOutput(platform, "new.txt", kNoHandle), kNoHandle);
  EXPECT_EQ(platform.openFiles(), 0);
}

// The file that standard output goes to is never the copy: the program's
// messages would end up in it. A closed or unnamed standard output is no
// such file.
TEST(OpenOutput, RefusesTheFileOfStandardOutput) {
  FakePlatform platform;
  platform.addFile("out.txt", "prompt");
  bool created = false;
  platform.standardOutputHandle = platform.openFile("out.txt", Access::write, created);
  EXPECT_EQ(openOutput(platform, "out.txt", kNoHandle), kNoHandle);
  EXPECT_EQ(platform.contentOf("out.txt"), "prompt");

  platform.standardOutputHandle = platform.openStream("", DeviceKind::pipe);
  Handle output = openOutput(platform, "out.txt", kNoHandle);
  EXPECT_NE(output, kNoHandle) << "unnamed";
  EXPECT_EQ(platform.contentOf("out.txt"), "");
  platform.close(output);

  // Closed: no file at all.
  platform.addFile("out.txt", "old copy");
  platform.addFile("closed", "");
  platform.standardOutputHandle = platform.openFile("closed", Access::write, created);
  platform.close(platform.standardOutputHandle);
  output = openOutput(platform, "out.txt", kNoHandle);
  EXPECT_NE(output, kNoHandle) << "closed";
  EXPECT_EQ(platform.contentOf("out.txt"), "");
  platform.close(output);

  // A file the system can't describe may be this one: nothing is emptied.
  platform.addFile("out.txt", "old copy");
  platform.addFile("odd", "");
  platform.failingIdentities.insert("odd");
  platform.standardOutputHandle = platform.openFile("odd", Access::write, created);
  EXPECT_EQ(openOutput(platform, "out.txt", kNoHandle), kNoHandle) << "can't be described";
  EXPECT_EQ(platform.contentOf("out.txt"), "old copy");
}

// The input may be anything but a directory; it is never emptied.
TEST(OpenInput, RefusesADirectoryAndWhatCantBeDescribed) {
  FakePlatform platform;
  platform.addDirectory("folder.txt");
  platform.addFile("odd.txt", "text");
  platform.failingIdentities.insert("odd.txt");
  platform.addFile("in.txt", "text");
  EXPECT_EQ(openInput(platform, "folder.txt"), kNoHandle);
  EXPECT_EQ(openInput(platform, "odd.txt"), kNoHandle);
  EXPECT_EQ(platform.openFiles(), 0);
  Handle input = openInput(platform, "in.txt");
  ASSERT_NE(input, kNoHandle);
  EXPECT_EQ(platform.contentOf("in.txt"), "text");
  Handle missing = openInput(platform, "new.txt");
  ASSERT_NE(missing, kNoHandle);
  EXPECT_EQ(platform.contentOf("new.txt"), "");
}

FileIdentity fileOfType(FileIdentity::Type type) {
  FileIdentity file;
  file.type = type;
  file.volume = 1;
  file.fileNumber = 7;
  file.size = 10;
  file.modifiedSeconds = 100;
  file.modifiedNanoseconds = 5;
  if (type == FileIdentity::Type::blockDevice || type == FileIdentity::Type::characterDevice) {
    file.device = 0x0700;
  }
  return file;
}

// One regular file is one file number on one volume; on two volumes, the
// same number with the same size and modification time is one file seen
// twice. A device is the same under any device file of it, a FIFO under any
// of its names; other files (a pipe, a console) are never the same.
TEST(IsSameFile, EachKindOfFile) {
  using Type = FileIdentity::Type;
  struct Case {
    const char* what;
    Type type;
    std::function<void(FileIdentity&)> change;
    bool same;
  };
  const Case cases[] = {
      {"identical", Type::regular, [](FileIdentity&) {}, true},
      {"same volume, other size", Type::regular, [](FileIdentity& i) { i.size = 11; }, true},
      {"another number", Type::regular, [](FileIdentity& i) { i.fileNumber = 8; }, false},
      {"another volume, all else equal", Type::regular, [](FileIdentity& i) { i.volume = 2; },
       true},
      {"another volume and size", Type::regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.size = 11;
       },
       false},
      {"another volume, a second later", Type::regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.modifiedSeconds = 101;
       },
       false},
      {"another volume, a nanosecond later", Type::regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.modifiedNanoseconds = 6;
       },
       false},
      {"a regular file and another kind", Type::regular,
       [](FileIdentity& i) { i.type = Type::other; }, false},
      {"the same block device file", Type::blockDevice, [](FileIdentity&) {}, true},
      {"another device file of the block device", Type::blockDevice,
       [](FileIdentity& i) {
         i.volume = 2;
         i.fileNumber = 9;
       },
       true},
      {"another block device", Type::blockDevice, [](FileIdentity& i) { i.device = 0x0701; },
       false},
      {"a block device and a regular file with its numbers", Type::blockDevice,
       [](FileIdentity& i) { i.type = Type::regular; }, false},
      {"a block and a character device of one number", Type::blockDevice,
       [](FileIdentity& i) { i.type = Type::characterDevice; }, false},
      {"another device file of the character device", Type::characterDevice,
       [](FileIdentity& i) { i.fileNumber = 10; }, true},
      {"another character device", Type::characterDevice,
       [](FileIdentity& i) { i.device = 0x0105; }, false},
      {"the same FIFO", Type::fifo, [](FileIdentity&) {}, true},
      {"another FIFO", Type::fifo, [](FileIdentity& i) { i.fileNumber = 8; }, false},
      {"a FIFO of the same number on another volume", Type::fifo,
       [](FileIdentity& i) { i.volume = 2; }, false},
      {"a FIFO and a character device", Type::fifo,
       [](FileIdentity& i) { i.type = Type::characterDevice; }, false},
      {"a pipe or a console, as Windows tells them", Type::other, [](FileIdentity&) {}, false},
  };
  for (const Case& c : cases) {
    const FileIdentity file = fileOfType(c.type);
    FileIdentity other = file;
    c.change(other);
    EXPECT_EQ(isSameFile(file, other), c.same) << c.what;
    EXPECT_EQ(isSameFile(other, file), c.same) << c.what;
  }
}

// Storage as a system might tell it: a disk with two partitions, loop
// devices, a device stacked over others and a file system on no device,
// neither of which it can tell more of.
constexpr std::uint64_t kDisk = 0x800;
constexpr std::uint64_t kPart1 = 0x801;
constexpr std::uint64_t kPart2 = 0x802;
constexpr std::uint64_t kLoop0 = 0x700;
constexpr std::uint64_t kLoop1 = 0x701;
constexpr std::uint64_t kStacked = 0xFD00;
constexpr std::uint64_t kNoDevice = 0x2A;

void addDisk(MemoryPlatform& p) {
  p.devices[kDisk] = {DeviceMakeup::Kind::plain, 0};
  p.devices[kPart1] = {DeviceMakeup::Kind::partition, kDisk};
  p.devices[kPart2] = {DeviceMakeup::Kind::partition, kDisk};
  p.devices[kLoop0] = {DeviceMakeup::Kind::loop, 0};
  p.devices[kLoop1] = {DeviceMakeup::Kind::loop, 0};
}

// A loop device `device` over the named file, which it holds open for
// `access` (writing unless read-only), or over the block device
// `overDevice`.
void addLoop(MemoryPlatform& p, std::uint64_t device, const std::string& file,
             Access access = Access::write) {
  LoopDevice loop;
  loop.device = device;
  loop.told = true;
  loop.backing = p.identityOf(file);
  loop.sizeAndTimeTold = true;
  p.loops.push_back(loop);
  p.holdElsewhere(file, access);
}
void addLoopOverDevice(MemoryPlatform& p, std::uint64_t device, std::uint64_t overDevice) {
  LoopDevice loop;
  loop.device = device;
  loop.told = true;
  loop.backing.type = FileIdentity::Type::blockDevice;
  loop.backing.device = overDevice;
  p.loops.push_back(loop);
}

// Storage is never an output; and where the input is storage, nothing is
// made or written on it: the output's place is traced down by the system's
// numbers first, and whatever the system can't tell is refused. "in.txt"
// (holding "input") and new files are on the first partition unless a case
// says otherwise; a refused output is left as it was, or never made.
TEST(OpenOutput, StorageIsNeverAnOutputNorWrittenOn) {
  struct Case {
    const char* what;
    std::function<void(MemoryPlatform&)> setUp;
    bool opened;
  };
  auto oldOutput = [](MemoryPlatform& p) {
    p.addFile("out.txt", "old copy");
    p.setVolume("out.txt", kPart1);
  };
  // The input an image that loop0 keeps its bytes in.
  auto imageInput = [](MemoryPlatform& p) { addLoop(p, kLoop0, "in.txt"); };
  const Case cases[] = {
      // Storage as the output, whatever the input.
      {"a new output beside an ordinary input", [](MemoryPlatform&) {}, true},
      {"an old output beside an ordinary input", oldOutput, true},
      {"an old output among loop devices over other files",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.addFile("image", "bytes");
         addLoop(p, kLoop1, "image");
       },
       true},
      {"a block device",
       [](MemoryPlatform& p) { p.addBlockDevice("out.txt", kLoop1, "a file system"); }, false},
      {"a file a loop device keeps its bytes in",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         addLoop(p, kLoop1, "out.txt");
       },
       false},
      {"the file a read-only loop device keeps its bytes in",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         addLoop(p, kLoop1, "out.txt", Access::read);
       },
       false},
      {"the file a loop device keeps its bytes in, seen through another view",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.holdElsewhere("out.txt", Access::write);
         // The driver tells its volume and number only.
         LoopDevice loop{kLoop1, true, {}, false};
         loop.backing.type = FileIdentity::Type::regular;
         loop.backing.volume = kPart2;
         loop.backing.fileNumber = p.identityOf("out.txt").fileNumber;
         p.loops.push_back(loop);
       },
       false},
      {"a file with a loop's file's number on another volume, told apart",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         LoopDevice loop{kLoop1, true, p.identityOf("out.txt"), true};
         loop.backing.volume = kPart2;
         loop.backing.size = 1 << 20;
         p.loops.push_back(loop);
       },
       true},
      // A loop device holds its file open: only a file another open holds
      // is looked for among them, and where they can't be told, refused.
      {"an old output nobody else holds, loop devices not listed",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.loopsListed = false;
       },
       true},
      {"an old output another program reads, loop devices not listed",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.holdElsewhere("out.txt", Access::read);
         p.loopsListed = false;
       },
       false},
      {"an old output another program reads, no loop device over it",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.holdElsewhere("out.txt", Access::read);
       },
       true},
      {"an old output whose other opens can't be told, loop devices not listed",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.otherOpensTold = false;
         p.loopsListed = false;
       },
       false},
      {"an old output whose other opens can't be told, no loop device over it",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.otherOpensTold = false;
       },
       true},
      {"an old output another program writes, a loop device's file not told",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.holdElsewhere("out.txt", Access::write);
         p.loops.push_back({kLoop1, false, {}, false});
       },
       false},
      {"an old output nobody else holds, a loop device's file not told",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         p.loops.push_back({kLoop1, false, {}, false});
       },
       true},
      {"a file a loop device keeps, on a system that tells no storage",
       [&](MemoryPlatform& p) {
         oldOutput(p);
         addLoop(p, kLoop1, "out.txt");
         p.storageTold = false;
       },
       true},
      // The input as storage: where the output goes.
      {"a new output on another partition, the input an image",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.newFilesVolume = kPart2;
       },
       true},
      {"a new output on the file system in the input",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.newFilesVolume = kLoop0;
       },
       false},
      {"an old output on the file system in the input",
       [&](MemoryPlatform& p) {
         imageInput(p);
         oldOutput(p);
         p.setVolume("out.txt", kLoop0);
       },
       false},
      {"an old output on another partition, the input an image",
       [&](MemoryPlatform& p) {
         imageInput(p);
         oldOutput(p);
         p.setVolume("out.txt", kPart2);
       },
       true},
      {"a new output in a loop device over a loop device over the input",
       [&](MemoryPlatform& p) {
         imageInput(p);
         addLoopOverDevice(p, kLoop1, kLoop0);
         p.newFilesVolume = kLoop1;
       },
       false},
      {"a new output in a second loop device over the input",
       [&](MemoryPlatform& p) {
         imageInput(p);
         addLoop(p, kLoop1, "in.txt");
         p.newFilesVolume = kLoop1;
       },
       false},
      {"a new output on a file system of no device, the input an image",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.newFilesVolume = kNoDevice;
       },
       false},
      {"a new output on a stacked device, the input an image",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.newFilesVolume = kStacked;
       },
       false},
      {"the input an image held by what can't be seen (a journal)",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.deviceUses[kLoop0] = DeviceUse::other;
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input an image whose use can't be told",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.deviceUses[kLoop0] = DeviceUse::unknown;
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input an image with its own file system mounted",
       [&](MemoryPlatform& p) {
         imageInput(p);
         p.deviceUses[kLoop0] = DeviceUse::ownFileSystem;
         p.newFilesVolume = kPart2;
       },
       true},
      // Only an input another open holds for writing may be storage that
      // changes: a read-only loop device's file is read as any file.
      {"the input nobody else writes, loop devices not listed",
       [](MemoryPlatform& p) {
         p.loopsListed = false;
         p.newFilesVolume = kPart2;
       },
       true},
      {"the input another program writes, loop devices not listed",
       [](MemoryPlatform& p) {
         p.holdElsewhere("in.txt", Access::write);
         p.loopsListed = false;
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input another program writes, no loop device over it",
       [](MemoryPlatform& p) {
         p.holdElsewhere("in.txt", Access::write);
         p.newFilesVolume = kPart2;
       },
       true},
      {"the input another program reads, loop devices not listed",
       [](MemoryPlatform& p) {
         p.holdElsewhere("in.txt", Access::read);
         p.loopsListed = false;
         p.newFilesVolume = kPart2;
       },
       true},
      {"the input's other opens can't be told, loop devices not listed",
       [](MemoryPlatform& p) {
         p.otherOpensTold = false;
         p.loopsListed = false;
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input another program writes, a loop's file not told",
       [](MemoryPlatform& p) {
         p.holdElsewhere("in.txt", Access::write);
         p.loops.push_back({kLoop1, false, {}, false});
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input a read-only image, a new output in its file system",
       [&](MemoryPlatform& p) {
         addLoop(p, kLoop0, "in.txt", Access::read);
         p.newFilesVolume = kLoop0;
       },
       true},
      {"the input perhaps an image, a new output on its own volume",
       [](MemoryPlatform& p) {
         p.holdElsewhere("in.txt", Access::write);
         p.loopsListed = false;
       },
       true},
      {"the input a partition, a new output on the other",
       [](MemoryPlatform& p) {
         p.addBlockDevice("in.txt", kPart1, "input");
         p.newFilesVolume = kPart2;
       },
       true},
      {"the input a partition, a new output on its file system",
       [](MemoryPlatform& p) { p.addBlockDevice("in.txt", kPart1, "input"); }, false},
      {"the input a whole disk, a new output on a partition of it",
       [](MemoryPlatform& p) {
         p.addBlockDevice("in.txt", kDisk, "input");
         p.newFilesVolume = kPart2;
       },
       false},
      {"the input a whole disk, a new output in an image on a partition of it",
       [](MemoryPlatform& p) {
         p.addBlockDevice("in.txt", kDisk, "input");
         p.addFile("image", "bytes");
         p.setVolume("image", kPart2);
         addLoop(p, kLoop1, "image");
         p.newFilesVolume = kLoop1;
       },
       false},
  };
  for (const Case& c : cases) {
    MemoryPlatform platform;
    addDisk(platform);
    platform.newFilesVolume = kPart1;
    platform.addFile("in.txt", "input");
    platform.setVolume("in.txt", kPart1);
    c.setUp(platform);
    const bool existed = platform.exists("out.txt");
    const std::string before = existed ? platform.contentOf("out.txt") : "";
    const std::string inputBefore = platform.contentOf("in.txt");
    Handle input = openInput(platform, "in.txt");
    ASSERT_NE(input, kNoHandle) << c.what;
    Handle output = openOutput(platform, "out.txt", input);
    EXPECT_EQ(output != kNoHandle, c.opened) << c.what;
    EXPECT_EQ(platform.contentOf("in.txt"), inputBefore) << c.what;
    if (!c.opened && existed) {
      EXPECT_EQ(platform.contentOf("out.txt"), before) << c.what << ": emptied";
    }
    if (!c.opened && !existed) {
      EXPECT_FALSE(platform.exists("out.txt")) << c.what << ": made";
    }
    if (output != kNoHandle) platform.close(output);
    platform.close(input);
  }
}

// A chain of loop devices is traced only as deep as any system builds one:
// past that, where it ends is not known.
TEST(OpenOutput, StorageDeeperThanAnySystemBuildsIsNotTold) {
  for (const std::uint64_t depth : {std::uint64_t{14}, std::uint64_t{15}, std::uint64_t{40}}) {
    MemoryPlatform platform;
    addDisk(platform);
    platform.addFile("in.txt", "input");
    platform.setVolume("in.txt", kPart1);
    addLoop(platform, kLoop0, "in.txt");
    // An image on the second partition, under `depth` loop devices.
    platform.addFile("image", "bytes");
    platform.setVolume("image", kPart2);
    std::uint64_t top = 0x7000;
    addLoop(platform, top, "image");
    platform.devices[top] = {DeviceMakeup::Kind::loop, 0};
    for (std::uint64_t i = 1; i < depth; ++i) {
      addLoopOverDevice(platform, top + 1, top);
      platform.devices[++top] = {DeviceMakeup::Kind::loop, 0};
    }
    platform.newFilesVolume = top;
    Handle input = openInput(platform, "in.txt");
    Handle output = openOutput(platform, "out.txt", input);
    // The output's place: `depth` loop devices, the partition, the disk.
    EXPECT_EQ(output != kNoHandle, depth + 2 <= 16) << depth << " loop devices";
    if (output != kNoHandle) platform.close(output);
    platform.close(input);
  }
}

}  // namespace
}  // namespace tidyline
