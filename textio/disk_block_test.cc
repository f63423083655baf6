// Named disk files read and written through their large block, over the fake
// platform: its system calls counted and measured, and each made to fail in
// turn.
#include "textio/disk_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "linebreaks/line_breaks.h"
#include "linebreaks/testing/translation_model.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/printers.h"
#include "textio/testing/take_all.h"
#include "textio/testing/write_fault_modes.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

using testing::FakePlatform;
using testing::takeAll;
using WriteFault = FakePlatform::WriteFault;
using Sizes = std::vector<std::size_t>;

// Larger than the first write block, so that a file written goes through
// both sizes; small enough for a sweep over every block.
constexpr std::size_t kLargest = std::size_t{32} * 1024;
// What a full block goes out in: pages of the file.
constexpr std::size_t kPage = 4096;

// Three and a half large blocks, in lines of every length up to 80.
std::string manyBlocks() {
  std::string text;
  for (std::size_t line = 0; text.size() < kLargest * 7 / 2; ++line) {
    text += std::string(line % 81, static_cast<char>('a' + line % 26));
    text += '\n';
  }
  return text;
}

// Where the blocks a file is written through end, until they hold `bytes`:
// the small first block, then large ones. Each is written out when the next
// chunk doesn't fit, so it holds up to its size.
std::vector<std::size_t> writeBlockEnds(std::size_t bytes) {
  std::vector<std::size_t> ends = {DiskWriteBlock::kFirstSize};
  while (ends.back() < bytes) ends.push_back(ends.back() + kLargest);
  return ends;
}

struct Written {
  bool closed;
  bool badBeforeClose;
};

// Writes `text` to out.txt through a file writer with blocks of at most
// `largest`, one put a character.
Written writeText(FakePlatform& platform, const std::string& text, std::size_t largest = kLargest) {
  TextFileWriter writer(platform, kChunkSize, largest);
  writer.open("out.txt");
  EXPECT_FALSE(writer.fail());
  for (char c : text) writer.put(c);
  bool bad = writer.bad();
  writer.close();
  return {!writer.fail(), bad};
}

// Every write of the file made to go wrong in turn: the stream's one retry
// recovers from a single fault; two in a row lose the rest, and then the file
// holds a correct prefix, the close fails, and no write follows the retry.
TEST(DiskWriteBlock, EveryWriteFailingInTurn) {
  const std::string text = manyBlocks();
  const std::string expected = testing::modelWrite(text);
  const std::vector<std::size_t> ends = writeBlockEnds(expected.size());
  const int blocks = static_cast<int>(ends.size());
  ASSERT_GE(blocks, 4);
  for (int k = 0; k < blocks; ++k) {
    for (const testing::WriteFaultMode& mode : testing::kWriteFaultModes) {
      std::string what = std::string(mode.what) + " at the write of block " + std::to_string(k);
      FakePlatform platform;
      platform.faultTarget = "out.txt";
      mode.inject(platform, k);
      Written w = writeText(platform, text);
      const std::string& out = platform.contentOf("out.txt");
      ASSERT_GT(platform.faultsInjected(), 0) << what;
      EXPECT_EQ(w.closed, mode.recovers) << what;
      if (mode.recovers) {
        EXPECT_EQ(out, expected) << what;
        EXPECT_FALSE(w.badBeforeClose) << what;
        continue;
      }
      // The last block's faults come in the close; the others on a put.
      EXPECT_EQ(w.badBeforeClose, k != blocks - 1) << what;
      EXPECT_EQ(out, expected.substr(0, out.size())) << what << ": a correct prefix";
      const std::size_t before = k == 0 ? 0 : ends[static_cast<std::size_t>(k) - 1];
      EXPECT_LE(out.size(), ends[static_cast<std::size_t>(k)]) << what;
      // Each block before went out but for its last chunk's bytes and what
      // lay past its last page, at most.
      EXPECT_GE(out.size(), before - static_cast<std::size_t>(k) * (2 * kChunkSize + kPage - 1))
          << what << ": the blocks before went out whole";
      EXPECT_EQ(platform.targetedWrites(), k + 2) << what << ": no write after the retry";
    }
  }
}

// Two faults in a row are final for the file: a writer cleared and written
// again makes no system write, and its close fails.
TEST(DiskWriteBlock, TwoFaultsInARowAreFinalForTheFile) {
  FakePlatform platform;
  platform.faultTarget = "out.txt";
  platform.writeFaults[0] = WriteFault{};
  platform.writeFaults[1] = WriteFault{};
  TextFileWriter writer(platform, kChunkSize, kLargest);
  writer.open("out.txt");
  // The first block, then a chunk that doesn't fit: the block goes out.
  for (std::size_t i = 0; i <= DiskWriteBlock::kFirstSize + kChunkSize; ++i) writer.put('x');
  ASSERT_TRUE(writer.bad());
  writer.clear();
  for (std::size_t i = 0; i < kLargest + kChunkSize; ++i) writer.put('y');
  EXPECT_TRUE(writer.bad());
  writer.close();
  EXPECT_TRUE(writer.fail());
  EXPECT_EQ(platform.targetedWrites(), 2);
  EXPECT_EQ(platform.contentOf("out.txt"), "");
}

TEST(DiskWriteBlock, AFailedCloseIsReported) {
  FakePlatform platform;
  platform.failClose = true;
  Written w = writeText(platform, "a\n");
  EXPECT_FALSE(w.closed);
  EXPECT_FALSE(w.badBeforeClose);
  EXPECT_EQ(platform.contentOf("out.txt"), "a\r\n") << "the block went out before the close";
}

// The system writes, one per block: a block goes out full, when the next
// chunk doesn't fit, and not one chunk earlier, up to the last page boundary
// it holds, the rest carried into the next; a chunk longer than the block
// goes straight out.
TEST(DiskWriteBlock, TheSizesOfTheSystemWrites) {
  struct Case {
    const char* what;
    std::size_t largest;
    std::string text;
    Sizes writes;
  };
  const Case cases[] = {
      {"100 KiB through 16 KiB, then 64 KiB",
       std::size_t{64} * 1024,
       std::string(std::size_t{100} * 1024, 'x'),
       {16384, 65536, 20480}},
      {"40 KiB of short lines through 16 KiB, then 64 KiB: 21 chunks of 768 bytes fill the "
       "first, 3 pages of them go, 3,840 bytes are carried",
       std::size_t{64} * 1024,
       [] {
         std::string lines;
         for (int i = 0; i < 20 * 1024; ++i) lines += "x\n";
         return lines;
       }(),
       {12288, 49152}},
      {"five chunks through 2 KiB", 2048, std::string(5 * kChunkSize, 'x'), {2048, 512}},
      {"ten chunks through 2 KiB", 2048, std::string(10 * kChunkSize, 'x'), {2048, 2048, 1024}},
      {"chunks of LFs, each longer than the block",
       600,
       std::string(3 * kChunkSize, '\n'),
       {1024, 1024, 1024}},
      {"nothing", 2048, "", {}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.faultTarget = "out.txt";
    ASSERT_TRUE(writeText(platform, c.text, c.largest).closed) << c.what;
    EXPECT_EQ(platform.contentOf("out.txt"), testing::modelWrite(c.text)) << c.what;
    EXPECT_EQ(platform.writeSizes, c.writes) << c.what;
  }
}

// Reads `name` whole through a file reader with blocks of at most `largest`.
std::string readWhole(FakePlatform& platform, const char* name, std::size_t largest = kLargest) {
  TextFileReader reader(platform, kChunkSize, largest);
  reader.open(name);
  EXPECT_FALSE(reader.fail());
  std::string text = takeAll(reader);
  EXPECT_TRUE(reader.eof());
  reader.close();
  return text;
}

// The system reads, one per block: a file smaller than the largest block is
// read through one of its size and the end behind it, in whole pages; the
// size is asked for even when the system gives less.
TEST(DiskReadBlock, TheSizesOfTheSystemReads) {
  struct Case {
    const char* what;
    std::size_t fileSize;
    std::vector<std::size_t> strides;
    Sizes reads;
  };
  const Case cases[] = {
      {"nothing", 0, {}, {4096}},
      {"a page but a byte", 4095, {}, {4096, 4096}},
      {"a page", 4096, {}, {8192, 8192}},
      {"five pages and a half", 5 * 4096 + 2048, {}, {24576, 24576}},
      {"larger than the largest block", kLargest + 100, {}, {kLargest, kLargest, kLargest}},
      {"larger, read short", kLargest + 100, {10000}, Sizes(5, kLargest)},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    const std::string text(c.fileSize, 'r');
    platform.addFile("in.txt", text);
    platform.readStrides = c.strides;
    EXPECT_EQ(readWhole(platform, "in.txt"), text) << c.what;
    EXPECT_EQ(platform.readSizes, c.reads) << c.what;
    EXPECT_EQ(platform.stepBackCalls(), 0) << c.what;
  }
}

// Every read of the file made to fail in turn: the input ends there, with bad
// set; what the blocks before brought is all there, and nothing after.
TEST(DiskReadBlock, EveryReadFailingInTurn) {
  const std::string text = manyBlocks();
  const int reads = static_cast<int>(text.size() / kLargest) + 2;
  for (int k = 0; k < reads; ++k) {
    const std::string what = "read " + std::to_string(k) + " fails";
    FakePlatform platform;
    platform.addFile("in.txt", text);
    platform.failingReads = {k};
    TextFileReader reader(platform, kChunkSize, kLargest);
    reader.open("in.txt");
    std::string got = takeAll(reader);
    EXPECT_TRUE(reader.bad()) << what;
    EXPECT_TRUE(reader.eof()) << what;
    EXPECT_EQ(got, text.substr(0, static_cast<std::size_t>(k) * kLargest)) << what;
    EXPECT_EQ(platform.readCalls(), k + 1) << what << ": no read after the error";
    reader.close();
  }
}

// A CR that ends a 512-byte chunk inside the large block, and one that ends
// the large block itself: the byte after it is read, and given back by a step
// back inside the block, without a system call.
TEST(DiskReadBlock, TheStepBackInsideTheBlock) {
  const std::size_t crPositions[] = {kChunkSize - 1, kLargest - 1, 2 * kLargest - 1};
  const std::pair<char, const char*> followers[] = {{'\n', "\n"}, {'x', "\rx"}};
  for (std::size_t crAt : crPositions) {
    for (const auto& [after, read] : followers) {
      std::string what = "CR at " + std::to_string(crAt) + ", then " + std::string(1, after);
      std::string bytes(crAt, 'a');
      bytes += '\r';
      bytes += after;
      bytes += std::string(700, 'b');
      FakePlatform platform;
      platform.addFile("in.txt", bytes);
      EXPECT_EQ(readWhole(platform, "in.txt"),
                std::string(crAt, 'a') + read + std::string(700, 'b'))
          << what;
      EXPECT_EQ(platform.stepBackCalls(), 0) << what;
      EXPECT_EQ(platform.readCalls(), static_cast<int>(bytes.size() / kLargest) + 2) << what;
    }
  }
}

// The block's own step back: inside the block after a read; through the
// system when it holds nothing; refused when the byte before is gone.
TEST(DiskReadBlock, TheStepBackOfTheBlock) {
  FakePlatform platform;
  platform.addFile("in.txt", "0123456789");
  bool created = false;
  Handle handle = platform.openFile("in.txt", Access::read, created);
  char first[4];
  ASSERT_EQ(platform.read(handle, first, sizeof first), 4);
  auto block = DiskReadBlock::make(platform, handle, kLargest);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->stepBack()) << "nothing held: the system moves back";
  EXPECT_EQ(platform.stepBackCalls(), 1);
  char c = 0;
  ASSERT_EQ(block->read(&c, 1), 1);
  EXPECT_EQ(c, '3');
  EXPECT_TRUE(block->stepBack());
  EXPECT_FALSE(block->stepBack()) << "the byte before the block is gone";
  EXPECT_EQ(platform.stepBackCalls(), 1);
  char rest[16] = {};
  EXPECT_EQ(block->read(rest, sizeof rest), 7);
  EXPECT_EQ(std::string(rest, 7), "3456789");
  EXPECT_EQ(block->read(rest, sizeof rest), 0);
}

// The fake platform, with the blocks it handed out remembered.
class RecordingPlatform : public FakePlatform {
 public:
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override {
    auto block = FakePlatform::allocateBlock(handle, size);
    if (block) blocks.emplace_back(block.get(), size);
    return block;
  }
  // Whether `bytes` lies in a block of at least `size` bytes.
  bool inLargeBlock(const char* bytes, std::size_t size) const {
    return std::any_of(blocks.begin(), blocks.end(), [&](const auto& block) {
      return block.second >= size && bytes >= block.first && bytes < block.first + block.second;
    });
  }

  std::vector<std::pair<const char*, std::size_t>> blocks;
};

// The chunks are read where the large block holds them: the get area lies
// in it, and no byte is copied into the stream's own block.
TEST(DiskReadBlock, ChunksAreTranslatedWhereTheBlockHoldsThem) {
  RecordingPlatform platform;
  platform.addFile("in.txt", manyBlocks());
  TextFileReader reader(platform, kChunkSize, kLargest);
  reader.open("in.txt");
  int inBlock = 0;
  int chunks = 0;
  char ch = 0;
  while (reader.get(ch)) {
    ++chunks;
    if (platform.inLargeBlock(reader.available().data(), kLargest)) ++inBlock;
    reader.consume(reader.available().size());
  }
  // All but the last of each block, which has no byte after it.
  EXPECT_GE(inBlock,
            chunks - 2 * (chunks * static_cast<int>(kChunkSize) / static_cast<int>(kLargest) + 1));
  EXPECT_GT(inBlock, 0);
}

// Reading in place: a CR LF pair, a lone CR and a Ctrl-Z at the ends of the
// chunks and of the blocks, the system's reads cut at every stride; the
// bytes come as the rule says, wherever the block's fills end.
TEST(DiskReadBlock, InPlaceAtTheEndsOfChunksAndFills) {
  constexpr std::size_t kSmall = 2048;
  std::vector<std::string> texts;
  for (std::size_t at : {kChunkSize - 2, kChunkSize - 1, kChunkSize, 2 * kChunkSize - 1,
                         kSmall - kChunkSize - 1, kSmall - 2, kSmall - 1, kSmall}) {
    for (const char* mark : {"\r\n", "\r", "\r\r\n", "\r\x1A"}) {
      std::string text(at, 'a');
      text += mark;
      text += std::string(kSmall, 'b') + "\r\n" + std::string(kChunkSize, 'c');
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    for (const Sizes& strides :
         {Sizes{}, Sizes{1}, Sizes{513}, Sizes{1000}, Sizes{1025}, Sizes{kSmall - 1}}) {
      FakePlatform platform;
      platform.addFile("in.txt", text);
      platform.readStrides = strides;
      ASSERT_EQ(readWhole(platform, "in.txt", kSmall), testing::modelRead(text))
          << ::testing::PrintToString(text.substr(0, 40)) << "... strides "
          << ::testing::PrintToString(strides);
    }
  }
}

// The block's own reads in place: handed out only while a byte follows,
// taking nothing otherwise, and never a system call.
TEST(DiskReadBlock, ReadInPlaceOnlyWithAByteAfter) {
  FakePlatform platform;
  platform.addFile("in.txt", "0123456789");
  bool created = false;
  Handle handle = platform.openFile("in.txt", Access::read, created);
  auto block = DiskReadBlock::make(platform, handle, kLargest);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->readInPlace(4), nullptr) << "nothing held yet";
  EXPECT_EQ(platform.readCalls(), 0);
  char c = 0;
  ASSERT_EQ(block->read(&c, 1), 1);
  char* four = block->readInPlace(4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(std::string(four, 4), "1234");
  four[0] = 'X';  // the caller's to change
  EXPECT_EQ(block->readInPlace(5), nullptr) << "no byte would follow";
  char* four2 = block->readInPlace(4);
  ASSERT_NE(four2, nullptr);
  EXPECT_EQ(std::string(four2, 4), "5678");
  ASSERT_EQ(block->read(&c, 1), 1);
  EXPECT_EQ(c, '9');
  EXPECT_TRUE(block->stepBack());
  EXPECT_EQ(block->read(&c, 1), 1);
  EXPECT_EQ(c, '9');
  EXPECT_EQ(platform.readCalls(), 1);
}

// A write in place in the write block: its bytes go out in their place among
// written ones; none while the bytes wouldn't fit, nor after the second
// fault in a row.
TEST(DiskWriteBlock, WritingInPlace) {
  FakePlatform platform;
  platform.faultTarget = "out.txt";
  bool created = false;
  Handle handle = platform.openFile("out.txt", Access::write, created);
  auto block = DiskWriteBlock::make(platform, handle, kLargest);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->write("ab", 2), 2);
  char* place = block->writeInPlace(10);
  ASSERT_NE(place, nullptr);
  place[0] = 'c';
  place[1] = 'd';
  block->gathered(2);
  ASSERT_EQ(block->write("ef", 2), 2);
  EXPECT_EQ(block->writeInPlace(DiskWriteBlock::kFirstSize - 5), nullptr) << "it wouldn't fit";
  EXPECT_NE(block->writeInPlace(DiskWriteBlock::kFirstSize - 6), nullptr);
  EXPECT_EQ(platform.writeCalls(), 0);
  ASSERT_TRUE(block->writeOut());
  EXPECT_EQ(platform.contentOf("out.txt"), "abcdef");

  platform.writeFaults[1] = WriteFault{};
  platform.writeFaults[2] = WriteFault{};
  ASSERT_EQ(block->write("gh", 2), 2);
  EXPECT_FALSE(block->writeOut());
  EXPECT_EQ(block->writeInPlace(2), nullptr) << "no write may be made";
  EXPECT_EQ(block->write("ij", 2), -1);
}

// The block's bytes handed out for taking in bulk: what no read has served,
// and a skip takes them as a read would; never a system call.
TEST(DiskReadBlock, HeldBytesAndTheSkip) {
  FakePlatform platform;
  platform.addFile("in.txt", "0123456789");
  bool created = false;
  Handle handle = platform.openFile("in.txt", Access::read, created);
  auto block = DiskReadBlock::make(platform, handle, kLargest);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->held().empty()) << "nothing held yet";
  char c = 0;
  ASSERT_EQ(block->read(&c, 1), 1);
  EXPECT_EQ(std::string(block->held().data(), block->held().size()), "123456789");
  block->skip(4);
  EXPECT_EQ(std::string(block->held().data(), block->held().size()), "56789");
  ASSERT_EQ(block->read(&c, 1), 1);
  EXPECT_EQ(c, '5');
  EXPECT_TRUE(block->stepBack());
  block->skip(5);
  EXPECT_TRUE(block->held().empty());
  EXPECT_EQ(block->read(&c, 1), 0) << "the end of the file";
  EXPECT_EQ(platform.readCalls(), 2);
}

// The write block's free space for bytes written in bulk, and emptying it:
// the gathered bytes go out and the largest block takes the first's place;
// no space after the second fault in a row.
TEST(DiskWriteBlock, TheFreeSpaceAndEmptying) {
  FakePlatform platform;
  platform.faultTarget = "out.txt";
  bool created = false;
  Handle handle = platform.openFile("out.txt", Access::write, created);
  auto block = DiskWriteBlock::make(platform, handle, kLargest);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->write("ab", 2), 2);
  std::span<char> free = block->free();
  ASSERT_EQ(free.size(), DiskWriteBlock::kFirstSize - 2);
  free[0] = 'c';
  block->gathered(1);
  EXPECT_EQ(block->free().size(), DiskWriteBlock::kFirstSize - 3);
  EXPECT_EQ(platform.writeCalls(), 0);
  ASSERT_TRUE(block->empty());
  EXPECT_EQ(platform.contentOf("out.txt"), "abc");
  EXPECT_EQ(block->free().size(), kLargest) << "the largest block in the first's place";

  platform.writeFaults[1] = WriteFault{};
  platform.writeFaults[2] = WriteFault{};
  block->free()[0] = 'd';
  block->gathered(1);
  EXPECT_FALSE(block->empty());
  EXPECT_TRUE(block->free().empty()) << "no write may be made";
  EXPECT_EQ(platform.contentOf("out.txt"), "abc");
}

// The streams' bulk access to the blocks, as the conversion uses it: the
// reader's bytes ahead are those its block holds, untranslated, and get()
// goes on after those taken; the writer's room lies in its block, after
// what the put area held. Neither without a block, nor while a flag is
// set; a fault writing the block out for room is reported there.
TEST(DiskBlock, TheStreamsBulkAccess) {
  const std::string text = "ab\r\ncd\ref\n" + std::string(600, 'x') + "\r\nend\x1A!";
  for (DeviceKind kind : {DeviceKind::disk, DeviceKind::pipe, DeviceKind::character}) {
    FakePlatform platform;
    platform.addFile("in.txt", text, kind);
    platform.addFile("out.txt", "", kind);
    TextFileReader reader(platform, kChunkSize, kLargest);
    TextFileWriter writer(platform, kChunkSize, kLargest);
    reader.open("in.txt");
    writer.open("out.txt");
    char ch = 0;
    ASSERT_TRUE(reader.get(ch));
    EXPECT_TRUE(reader.bytesAhead().empty()) << kind << ": the get area first";
    reader.consume(reader.available().size());
    writer.put('1');
    std::span<const char> ahead = reader.bytesAhead();
    std::span<char> room = writer.bytesRoom(8);
    if (kind != DeviceKind::disk) {
      EXPECT_TRUE(ahead.empty()) << kind;
      EXPECT_TRUE(room.empty()) << kind;
      continue;
    }
    ASSERT_EQ(std::string(ahead.data(), ahead.size()), text.substr(kChunkSize));
    ASSERT_GE(room.size(), 8u);
    reader.takeBytes(ahead.size() - 6);
    room[0] = '2';
    writer.commitBytes(1);
    writer.put('3');
    EXPECT_EQ(takeAll(reader), "\nend");
    EXPECT_TRUE(reader.bytesAhead().empty()) << "the input has ended";
    writer.close();
    EXPECT_FALSE(writer.fail());
    EXPECT_EQ(platform.contentOf("out.txt"), "123");
  }

  // A writer with a flag set has no room; one whose block can't go out
  // reports the fault on the call that needed the room.
  FakePlatform platform;
  platform.faultTarget = "out.txt";
  TextFileWriter writer(platform, kChunkSize, kLargest);
  writer.open("out.txt");
  writer.put('1');
  platform.writeFaults[0] = WriteFault{};
  platform.writeFaults[1] = WriteFault{};
  EXPECT_FALSE(writer.bytesRoom(8).empty());
  EXPECT_EQ(platform.writeCalls(), 0);
  EXPECT_FALSE(writer.bad());
  EXPECT_TRUE(writer.bytesRoom(DiskWriteBlock::kFirstSize).empty()) << "the block went out";
  EXPECT_TRUE(writer.bad() && writer.fail());
  EXPECT_EQ(platform.writeCalls(), 2) << "the fault and the one retry";
  writer.clear();
  EXPECT_TRUE(writer.bytesRoom(8).empty()) << "two faults in a row are final for the file";
}

// A file whose block can't be had, and devices opened by name under the
// number a disk file had before (its block still holding bytes then): one
// system call for each 512-byte chunk, and only the file's own bytes.
TEST(DiskBlock, WithoutABlockOneSystemCallPerChunk) {
  const std::string text = std::string(1100, 'd');
  for (bool reopened : {false, true}) {
    const char* what = reopened ? "devices under a disk file's number" : "no memory for the block";
    FakePlatform platform;
    platform.reuseHandles = true;
    platform.addFile("disk.txt", std::string(1000, 'x'));
    platform.addFile("keyboard", text, DeviceKind::character);
    platform.addFile("screen", "", DeviceKind::character);
    platform.addFile("in.txt", text);
    if (!reopened) platform.largestAllocation = 3 * kChunkSize + kExpandLfSlack;
    const std::string input = reopened ? "keyboard" : "in.txt";
    const std::string output = reopened ? "screen" : "out.txt";
    TextFileReader reader(platform, kChunkSize, kLargest);
    TextFileWriter writer(platform, kChunkSize, kLargest);
    if (reopened) {
      // Each has had a block; the reader's still holds the rest of the file
      // after the first chunk.
      reader.open("disk.txt");
      char ch = 0;
      ASSERT_TRUE(reader.get(ch)) << what;
      reader.close();
      writer.open("disk.txt");
      writer.write(std::string(kChunkSize, 'w').c_str());
      writer.close();
      ASSERT_EQ(platform.contentOf("disk.txt"), std::string(kChunkSize, 'w')) << what;
    }
    platform.readSizes.clear();
    platform.writeSizes.clear();
    platform.faultTarget = input;
    reader.open(input.c_str());
    EXPECT_EQ(takeAll(reader), text) << what;
    reader.close();
    EXPECT_EQ(platform.readSizes, Sizes(4, kChunkSize)) << what << ": the last finds the end";

    platform.faultTarget = output;
    writer.open(output.c_str());
    writer.write(text.c_str());
    writer.flush();
    EXPECT_EQ(platform.writeSizes, (Sizes{kChunkSize, kChunkSize, 76})) << what;
    writer.close();
    EXPECT_FALSE(writer.fail()) << what;
    EXPECT_EQ(platform.contentOf(output), text) << what;
  }
}

}  // namespace
}  // namespace tidyline
