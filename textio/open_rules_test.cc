#include "textio/open_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "textio/testing/fake_platform.h"

namespace tidyline {
namespace {

using testing::FakePlatform;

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

  // Closed: the system can't describe it.
  platform.addFile("out.txt", "old copy");
  platform.addFile("closed", "");
  platform.failingIdentities.insert("closed");
  platform.standardOutputHandle = platform.openFile("closed", Access::write, created);
  EXPECT_NE(openOutput(platform, "out.txt", kNoHandle), kNoHandle) << "closed";
  EXPECT_EQ(platform.contentOf("out.txt"), "");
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

// One file is one file number on one volume; on two volumes, the same number
// with the same size and modification time is one file seen twice. Two
// device files of one block device reach the same data, whatever their own
// file numbers; a block device is never a regular file. A FIFO or a
// character device is the same under any of its names; a device, under any
// device file of it. Other files that aren't regular are never the same.
// Each pair is asked both ways round.
TEST(IsSameFile, EachKindOfFile) {
  using Type = FileIdentity::Type;
  FileIdentity regular;
  regular.type = Type::regular;
  regular.volume = 1;
  regular.fileNumber = 7;
  regular.size = 10;
  regular.modifiedSeconds = 100;
  regular.modifiedNanoseconds = 5;
  FileIdentity disk;
  disk.type = Type::blockDevice;
  disk.volume = 1;
  disk.fileNumber = 7;
  disk.device = 0x0700;
  FileIdentity fifo;
  fifo.type = Type::fifo;
  fifo.volume = 1;
  fifo.fileNumber = 7;
  FileIdentity character;
  character.type = Type::characterDevice;
  character.volume = 1;
  character.fileNumber = 9;
  character.device = 0x103;
  const FileIdentity unnamed;  // a pipe or a console, as Windows tells them
  struct Case {
    const char* what;
    FileIdentity file;
    std::function<void(FileIdentity&)> change;  // makes the other of the pair
    bool same;
  };
  const Case cases[] = {
      {"a regular file, itself", regular, [](FileIdentity&) {}, true},
      {"same volume, other size", regular, [](FileIdentity& i) { i.size = 11; }, true},
      {"another number", regular, [](FileIdentity& i) { i.fileNumber = 8; }, false},
      {"another volume, all else equal", regular, [](FileIdentity& i) { i.volume = 2; }, true},
      {"another volume and size", regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.size = 11;
       },
       false},
      {"another volume, a second later", regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.modifiedSeconds = 101;
       },
       false},
      {"another volume, a nanosecond later", regular,
       [](FileIdentity& i) {
         i.volume = 2;
         i.modifiedNanoseconds = 6;
       },
       false},
      {"a regular file and one that is not", regular, [](FileIdentity& i) { i.type = Type::other; },
       false},
      {"the same device file", disk, [](FileIdentity&) {}, true},
      {"another device file of the device", disk,
       [](FileIdentity& i) {
         i.volume = 2;
         i.fileNumber = 9;
       },
       true},
      {"another device", disk, [](FileIdentity& i) { i.device = 0x0701; }, false},
      {"a block device and a regular file with its numbers", disk,
       [](FileIdentity& i) { i.type = Type::regular; }, false},
      {"a block device and another kind of file", disk,
       [](FileIdentity& i) { i.type = Type::other; }, false},
      {"a FIFO, itself", fifo, [](FileIdentity&) {}, true},
      {"another FIFO", fifo, [](FileIdentity& i) { i.fileNumber = 8; }, false},
      {"a FIFO of that number on another volume", fifo, [](FileIdentity& i) { i.volume = 2; },
       false},
      {"another device file of a character device", character,
       [](FileIdentity& i) { i.fileNumber = 10; }, true},
      {"another character device", character, [](FileIdentity& i) { i.device = 0x105; }, false},
      {"a FIFO and a character device", fifo, [&](FileIdentity& i) { i = character; }, false},
      {"a pipe or a console, itself", unnamed, [](FileIdentity&) {}, false},
  };
  for (const Case& c : cases) {
    FileIdentity other = c.file;
    c.change(other);
    EXPECT_EQ(isSameFile(c.file, other), c.same) << c.what;
    EXPECT_EQ(isSameFile(other, c.file), c.same) << c.what << ", the other way";
  }
}

FileIdentity regularFile(std::uint64_t volume, std::uint64_t number) {
  FileIdentity file;
  file.type = FileIdentity::Type::regular;
  file.volume = volume;
  file.fileNumber = number;
  return file;
}

FileIdentity blockDevice(std::uint64_t number) {
  FileIdentity device;
  device.type = FileIdentity::Type::blockDevice;
  device.device = number;
  return device;
}

// Where two files are kept, layer by layer, decides whether writing one may
// change the other: one holds the other, or, for a block device, both sit on
// one device otherwise than as two files of one file system or two
// partitions of one device; a block device beside storage that can't be
// told is refused, two files never are.
TEST(MayShareBytes, WhereEachIsKept) {
  using Step = Storage::Step;
  const FileIdentity disk = blockDevice(0x800);
  const FileIdentity part1 = blockDevice(0x801);
  const FileIdentity part2 = blockDevice(0x802);
  const FileIdentity loop0 = blockDevice(0x700);
  const FileIdentity loop1 = blockDevice(0x701);
  const FileIdentity unknown = blockDevice(0x900);
  const FileIdentity text = regularFile(0x801, 10);
  const FileIdentity image = regularFile(0x801, 11);
  const FileIdentity inImage = regularFile(0x700, 5);
  // A file on the first partition, and an image beside it.
  const Storage textOnPart1{{{Step::itself, text}, {Step::volume, part1}, {Step::whole, disk}},
                            true};
  const Storage imageOnPart1{{{Step::itself, image}, {Step::volume, part1}, {Step::whole, disk}},
                             true};
  // A file of the file system in the image, through a loop device.
  const Storage fileInImage{{{Step::itself, inImage},
                             {Step::volume, loop0},
                             {Step::backing, image},
                             {Step::volume, part1},
                             {Step::whole, disk}},
                            true};
  const Storage loopOverImage{
      {{Step::itself, loop0}, {Step::backing, image}, {Step::volume, part1}, {Step::whole, disk}},
      true};
  struct Case {
    const char* what;
    Storage a;
    Storage b;
    bool shared;
  };
  const Case cases[] = {
      {"one file", textOnPart1, textOnPart1, true},
      {"two files of one file system", textOnPart1, imageOnPart1, false},
      {"a loop device over the file",
       textOnPart1,
       {{{Step::itself, loop0}, {Step::backing, text}, {Step::volume, part1}, {Step::whole, disk}},
        true},
       true},
      {"a loop device over another file of its file system", textOnPart1, loopOverImage, false},
      {"a file of a file system in a loop device's backing file", loopOverImage, fileInImage, true},
      {"the image of the file system a file is in", imageOnPart1, fileInImage, true},
      {"two loop devices over one file",
       loopOverImage,
       {{{Step::itself, loop1}, {Step::backing, image}, {Step::volume, part1}, {Step::whole, disk}},
        true},
       true},
      {"the partition the file's file system is on",
       textOnPart1,
       {{{Step::itself, part1}, {Step::whole, disk}}, true},
       true},
      {"the whole device under the file's partition",
       textOnPart1,
       {{{Step::itself, disk}}, true},
       true},
      {"another partition of the device",
       textOnPart1,
       {{{Step::itself, part2}, {Step::whole, disk}}, true},
       false},
      {"a partition of a device a file system is on whole",
       {{{Step::itself, regularFile(0x800, 3)}, {Step::volume, disk}}, true},
       {{{Step::itself, part2}, {Step::whole, disk}}, true},
       true},
      {"a device the system can't tell", textOnPart1, {{{Step::itself, unknown}}, false}, true},
      {"a loop device beside a file kept where the system can't tell",
       loopOverImage,
       {{{Step::itself, regularFile(0x900, 12)}, {Step::volume, unknown}}, false},
       true},
      {"two files, one kept where the system can't tell",
       textOnPart1,
       {{{Step::itself, regularFile(0x900, 12)}, {Step::volume, unknown}}, false},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayShareBytes(c.a, c.b), c.shared) << c.what;
    EXPECT_EQ(mayShareBytes(c.b, c.a), c.shared) << c.what << ", the other way";
  }
}

}  // namespace
}  // namespace tidyline
