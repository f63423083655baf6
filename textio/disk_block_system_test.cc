// Named disk files read and written through their large block, on a real file
// system, where only the system shows what is tested: interrupted calls,
// offsets past 4 GiB, standard input and FIFOs. The system calls are linked
// to wrappers that count them and interrupt them where the test says
// (platform/testing/watched_calls.h); every other fault of the block is tested
// over the fake platform (textio/disk_block_test.cc).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "linebreaks/testing/translation_model.h"
#include "platform/platform.h"
#include "platform/testing/faulty_platform.h"
#include "platform/testing/real_files.h"
#include "platform/testing/real_platform_from.h"
#include "platform/testing/watched_calls.h"
#include "textio/console.h"
#include "textio/disk_block.h"
#include "textio/testing/take_all.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;
using testing::Hooks;
using testing::hooks;
using testing::readFile;
using testing::watchedPlatform;
using testing::writeFile;

// Three and a half large blocks, in lines of every length up to 80.
std::string manyBlocks() {
  std::string text;
  for (std::size_t line = 0; text.size() < kDiskBlockSize * 7 / 2; ++line) {
    text += std::string(line % 81, static_cast<char>('a' + line % 26));
    text += '\n';
  }
  return text;
}

// How many system writes a file of `bytes` takes: the small first block,
// then large ones.
int writeBlocks(std::size_t bytes) {
  int blocks = 1;
  for (std::size_t end = DiskWriteBlock::kFirstSize; end < bytes; end += kDiskBlockSize) ++blocks;
  return blocks;
}

class DiskBlockSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { hooks = Hooks{}; }
  void TearDown() override { hooks = Hooks{}; }

  std::string path(const std::string& name) const { return (temp_.path() / name).string(); }

  testing::TempDir temp_;
};

// Writes the text through a file writer while the hooks watch; returns
// whether the close succeeded, and the writer's bad flag before the close.
struct Written {
  bool closed;
  bool badBeforeClose;
};

Written writeWatched(const std::string& name, const std::string& text,
                     Platform& platform = watchedPlatform()) {
  TextFileWriter writer(platform);
  writer.open(name.c_str());
  EXPECT_FALSE(writer.fail());
  hooks.watching = true;
  for (char c : text) writer.put(c);
  bool bad = writer.bad();
  writer.close();
  hooks.watching = false;
  return {!writer.fail(), bad};
}

// A system write interrupted at the first, a middle and the last block (the
// one the close writes out) is made again: the file is whole, and the close
// succeeds.
TEST_F(DiskBlockSystemTest, AnInterruptedWriteIsMadeAgain) {
  const std::string text = manyBlocks();
  const std::string expected = testing::modelWrite(text);
  const int blocks = writeBlocks(expected.size());
  ASSERT_GE(blocks, 4);
  for (int k : {0, blocks / 2, blocks - 1}) {
    const std::string what = "interrupted at the write of block " + std::to_string(k);
    hooks = Hooks{};
    hooks.interruptedWrites = {k};
    fs::remove(path("out.txt"));
    Written w = writeWatched(path("out.txt"), text);
    EXPECT_TRUE(w.closed) << what;
    EXPECT_FALSE(w.badBeforeClose) << what;
    EXPECT_EQ(readFile(path("out.txt")), expected) << what;
    EXPECT_EQ(hooks.writes, blocks + 1) << what << ": the one interrupted, then each block";
  }
}

// A system read interrupted at the second block is made again: the whole
// file is read.
TEST_F(DiskBlockSystemTest, AnInterruptedReadIsMadeAgain) {
  const std::string text = manyBlocks();
  writeFile(path("in.txt"), testing::modelWrite(text));
  hooks.interruptedReads = {1};
  TextFileReader reader(watchedPlatform());
  reader.open(path("in.txt").c_str());
  hooks.watching = true;
  EXPECT_EQ(testing::takeAll(reader), text);
  hooks.watching = false;
  EXPECT_FALSE(reader.bad());
  EXPECT_TRUE(reader.eof());
  reader.close();
}

// Past 4 GiB (a hole, then the bytes): a CR that ends the large block there,
// and a whole written block that crosses 4 GiB.
TEST_F(DiskBlockSystemTest, PastFourGiB) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  const std::uint64_t start = k4GiB - kDiskBlockSize / 2;
  std::string bytes(kDiskBlockSize - 1, 'a');
  bytes += "\r\ntail";
  {
    int fd = ::open(path("large.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    bool ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)) ==
              static_cast<ssize_t>(bytes.size());
    ::close(fd);
    ASSERT_TRUE(ok) << "a sparse file past 4 GiB can't be written in " << temp_.path();
  }
  testing::RealPlatformFrom platform(start, testing::RealPlatformFrom::Moves::readsAndWrites);
  TextFileReader reader(platform);
  reader.open(path("large.txt").c_str());
  ASSERT_FALSE(reader.fail());
  hooks.watching = true;
  EXPECT_EQ(testing::takeAll(reader), std::string(kDiskBlockSize - 1, 'a') + "\ntail");
  hooks.watching = false;
  EXPECT_EQ(hooks.seeks, 0);
  reader.close();

  const std::string text = std::string(kDiskBlockSize, 'w') + "\nend\n";
  ASSERT_TRUE(writeWatched(path("large.txt"), text, platform).closed);
  EXPECT_EQ(fs::file_size(path("large.txt")), start + text.size() + 2);
  int fd = ::open(path("large.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string back(text.size() + 2, '\0');
  EXPECT_EQ(pread(fd, back.data(), back.size(), static_cast<off_t>(start)),
            static_cast<ssize_t>(back.size()));
  ::close(fd);
  EXPECT_EQ(back, testing::modelWrite(text));
}

// Standard input, a FIFO opened by name and a character device keep one
// system call per 512-byte chunk: what a reader leaves there is the next
// reader's. A line typed from a file leaves everything after its chunk: one
// read, after which the file's position is one chunk in.
TEST_F(DiskBlockSystemTest, StandardInputAndFifosKeepTheirChunks) {
  std::string typed = "name.txt\n" + std::string(2000, 'r');
  writeFile(path("typed.txt"), typed);
  int file = ::open(path("typed.txt").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(file, STDIN_FILENO), STDIN_FILENO);
  hooks.watching = true;
  char name[61];
  consoleIn.get(name, sizeof name, '\n');
  hooks.watching = false;
  EXPECT_EQ(std::string(name), "name.txt");
  EXPECT_EQ(hooks.reads, 1);
  EXPECT_EQ(lseek(STDIN_FILENO, 0, SEEK_CUR), static_cast<off_t>(kChunkSize))
      << "the next reader gets everything after the first chunk";
  dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(file);

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  int writer = ::open(path("fifo").c_str(), O_RDWR);  // O_RDWR: no wait for a reader
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  testing::FaultyPlatform counted(watchedPlatform());
  TextFileReader reader(counted);
  reader.open(path("fifo").c_str());
  ASSERT_FALSE(reader.fail());
  reader.get(name, sizeof name, '\n');
  EXPECT_EQ(std::string(name), "name.txt");
  EXPECT_EQ(counted.readSizes, std::vector<std::size_t>{kChunkSize});
  reader.close();
  ::close(writer);
}

}  // namespace
}  // namespace tidyline
