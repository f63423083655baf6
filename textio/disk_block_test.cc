// Named disk files read and written through their large block, over the fake
// platform.
#include "textio/disk_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "textio/line_breaks.h"
#include "textio/testing/fake_platform.h"
#include "textio/testing/take_all.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

using testing::FakePlatform;
using testing::takeAll;
using Sizes = std::vector<std::size_t>;

constexpr std::size_t kLargest = std::size_t{32} * 1024;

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
    if (!reopened) platform.largestAllocation = 3 * kBlockSize + kExpandLfSlack;
    const std::string input = reopened ? "keyboard" : "in.txt";
    const std::string output = reopened ? "screen" : "out.txt";
    TextFileReader reader(platform, kBlockSize, kLargest);
    TextFileWriter writer(platform, kBlockSize, kLargest);
    if (reopened) {
      // Each has had a block; the reader's still holds the rest of the file
      // after the first chunk.
      reader.open("disk.txt");
      char ch = 0;
      ASSERT_TRUE(reader.get(ch)) << what;
      reader.close();
      writer.open("disk.txt");
      writer.write(std::string(kBlockSize, 'w').c_str());
      writer.close();
      ASSERT_EQ(platform.contentOf("disk.txt"), std::string(kBlockSize, 'w')) << what;
    }
    platform.readSizes.clear();
    platform.writeSizes.clear();
    platform.faultTarget = input;
    reader.open(input.c_str());
    EXPECT_EQ(takeAll(reader), text) << what;
    reader.close();
    EXPECT_EQ(platform.readSizes, Sizes(4, kBlockSize)) << what << ": the last finds the end";

    platform.faultTarget = output;
    writer.open(output.c_str());
    writer.write(text.c_str());
    writer.flush();
    EXPECT_EQ(platform.writeSizes, (Sizes{kBlockSize, kBlockSize, 76})) << what;
    writer.close();
    EXPECT_FALSE(writer.fail()) << what;
    EXPECT_EQ(platform.contentOf(output), text) << what;
  }
}

}  // namespace
}  // namespace tidyline
