// Named disk files read and written through their large block, on a real file
// system, with chosen calls made to fail, to write short or to be
// interrupted (textio/testing/watched_calls.h says which calls).
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "textio/console.h"
#include "textio/disk_block.h"
#include "textio/platform.h"
#include "textio/testing/real_files.h"
#include "textio/testing/real_platform_from.h"
#include "textio/testing/take_all.h"
#include "textio/testing/watched_calls.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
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

// Where the blocks a file is written through end, until they hold `bytes`:
// the small first block, then large ones. Each is written out when the next
// chunk doesn't fit, so it holds up to its size.
std::vector<std::size_t> writeBlockEnds(std::size_t bytes) {
  std::vector<std::size_t> ends = {DiskWriteBlock::kFirstSize};
  while (ends.back() < bytes) ends.push_back(ends.back() + kDiskBlockSize);
  return ends;
}

std::string withCrLf(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

class DiskFileTest : public ::testing::Test {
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

// Faults of the write at the first, a middle and the last block (the one the
// close writes out): the stream's one retry recovers from a single fault and
// from an interruption; two in a row lose the rest, and then the file holds a
// correct prefix and the close fails.
TEST_F(DiskFileTest, WriteFaultsAtTheFirstAMiddleAndTheLastBlock) {
  const std::string text = manyBlocks();
  const std::string expected = withCrLf(text);
  const std::vector<std::size_t> ends = writeBlockEnds(expected.size());
  const int blocks = static_cast<int>(ends.size());
  ASSERT_GE(blocks, 4);

  struct Mode {
    const char* what;
    std::map<int, Fault> (*faults)(int k);
    int failFromAfter;  // failWritesFrom = k + this (-1: none)
    bool recovers;
  };
  const Mode modes[] = {
      {"an error once",
       [](int k) {
         return std::map<int, Fault>{{k, {}}};
       },
       -1, true},
      {"short once",
       [](int k) {
         return std::map<int, Fault>{{k, {Fault::shortWrite, 1000}}};
       },
       -1, true},
      {"nothing delivered once",
       [](int k) {
         return std::map<int, Fault>{{k, {Fault::shortWrite, 0}}};
       },
       -1, true},
#ifndef _WIN32
      {"interrupted",
       [](int k) {
         return std::map<int, Fault>{{k, {Fault::interrupted}}};
       },
       -1, true},
#endif
      {"an error twice",
       [](int k) {
         return std::map<int, Fault>{{k, {}}, {k + 1, {}}};
       },
       -1, false},
      {"short, then errors",
       [](int k) {
         return std::map<int, Fault>{{k, {Fault::shortWrite, 777}}};
       },
       1, false},
      {"errors from here on", [](int) { return std::map<int, Fault>{}; }, 0, false},
  };
  for (int k : {0, blocks / 2, blocks - 1}) {
    for (const Mode& mode : modes) {
      std::string what = std::string(mode.what) + " at the write of block " + std::to_string(k);
      hooks = Hooks{};
      hooks.writeFaults = mode.faults(k);
      if (mode.failFromAfter >= 0) hooks.failWritesFrom = k + mode.failFromAfter;
      fs::remove(path("out.txt"));
      Written w = writeWatched(path("out.txt"), text);
      std::string out = readFile(path("out.txt"));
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
      EXPECT_GE(out.size(), before - static_cast<std::size_t>(k) * 2 * kBlockSize)
          << what << ": the blocks before went out whole";
      EXPECT_EQ(hooks.writes, k + 2) << what << ": no write after the retry";
    }
  }
}

TEST_F(DiskFileTest, AFailedCloseIsReported) {
  hooks.failClose = true;
  Written w = writeWatched(path("out.txt"), "a\n");
  EXPECT_FALSE(w.closed);
  EXPECT_FALSE(w.badBeforeClose);
  EXPECT_EQ(readFile(path("out.txt")), "a\r\n") << "the block went out before the close";
}

// A named disk file is read in one call per large block and written in one
// call per block, whatever the 512-byte chunks of the streams. The blocks
// are no larger than the file needs: a small file is read whole in its first
// read, and the blocks of a file written grow from a small one.
TEST_F(DiskFileTest, OneSystemCallPerLargeBlock) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"three and a half large blocks", manyBlocks()},
      {"4 KiB", std::string(4095, 'x') + "\n"},
      {"a page and a byte", std::string(4096, 'y') + "\n"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    const std::string bytes = withCrLf(c.text);
    writeFile(path("in.txt"), bytes);
    hooks = Hooks{};
    TextFileReader reader(watchedPlatform());
    reader.open(path("in.txt").c_str());
    hooks.watching = true;
    EXPECT_EQ(testing::takeAll(reader), c.text) << c.what;
    hooks.watching = false;
    const std::size_t largeBlocks = bytes.size() / kDiskBlockSize;
    const int partBlocks = bytes.size() % kDiskBlockSize == 0 ? 0 : 1;
    EXPECT_EQ(hooks.reads, static_cast<int>(largeBlocks) + partBlocks + 1)
        << c.what << ": the blocks, then the end";
    for (std::size_t size : hooks.readSizes) {
      EXPECT_LE(size, kDiskBlockSize) << c.what;
      EXPECT_GT(size, bytes.size() - largeBlocks * kDiskBlockSize) << c.what;
      if (largeBlocks == 0) {
        EXPECT_LT(size, kDiskBlockSize) << c.what << ": a block to its size";
      }
    }
    EXPECT_EQ(hooks.seeks, 0) << c.what;
    reader.close();

    hooks = Hooks{};
    ASSERT_TRUE(writeWatched(path("out.txt"), c.text).closed) << c.what;
    EXPECT_EQ(readFile(path("out.txt")), bytes) << c.what;
    if (bytes.empty()) {
      EXPECT_EQ(hooks.writes, 0) << c.what;
      continue;
    }
    const std::vector<std::size_t> ends = writeBlockEnds(bytes.size());
    EXPECT_EQ(hooks.writes, static_cast<int>(ends.size())) << c.what;
    std::size_t before = 0;
    for (std::size_t i = 0; i < hooks.writeSizes.size() && i < ends.size(); ++i) {
      EXPECT_LE(hooks.writeSizes[i], ends[i] - before) << c.what << ", write " << i;
      before = ends[i];
    }
  }
}

// A read that fails mid-file ends the input there, with bad set: what was
// read before is all there, and nothing after it. An interrupted read is
// made again.
TEST_F(DiskFileTest, ReadFaults) {
  const std::string text = manyBlocks();
  writeFile(path("in.txt"), withCrLf(text));
  struct Case {
    const char* what;
    Fault fault;
    bool complete;
  };
  const Case cases[] = {
      {"an error at the second block", {}, false},
#ifndef _WIN32
      {"an interruption at the second block", {Fault::interrupted}, true},
#endif
  };
  for (const Case& c : cases) {
    hooks = Hooks{};
    hooks.readFaults[1] = c.fault;
    TextFileReader reader(watchedPlatform());
    reader.open(path("in.txt").c_str());
    hooks.watching = true;
    std::string got = testing::takeAll(reader);
    hooks.watching = false;
    EXPECT_EQ(reader.bad(), !c.complete) << c.what;
    EXPECT_TRUE(reader.eof()) << c.what;
    if (c.complete) {
      EXPECT_EQ(got, text) << c.what;
    } else {
      // Exactly the first block (a CR that ends it stays a CR).
      EXPECT_EQ(withCrLf(got), withCrLf(text).substr(0, kDiskBlockSize)) << c.what;
    }
    reader.close();
  }
}

// A CR that ends a 512-byte chunk inside the large block, and one that ends
// the large block itself: the byte after it is read, and given back by a step
// back inside the block, without a system call.
TEST_F(DiskFileTest, TheStepBackInsideTheBlock) {
  const std::size_t crPositions[] = {kBlockSize - 1, kDiskBlockSize - 1, 2 * kDiskBlockSize - 1};
  const std::pair<char, const char*> followers[] = {{'\n', "\n"}, {'x', "\rx"}};
  for (std::size_t crAt : crPositions) {
    for (const auto& [after, read] : followers) {
      std::string what = "CR at " + std::to_string(crAt) + ", then " + std::string(1, after);
      std::string bytes(crAt, 'a');
      bytes += '\r';
      bytes += after;
      bytes += std::string(700, 'b');
      writeFile(path("in.txt"), bytes);
      hooks = Hooks{};
      TextFileReader reader(watchedPlatform());
      reader.open(path("in.txt").c_str());
      hooks.watching = true;
      std::string got = testing::takeAll(reader);
      hooks.watching = false;
      EXPECT_EQ(got, std::string(crAt, 'a') + read + std::string(700, 'b')) << what;
      EXPECT_EQ(hooks.seeks, 0) << what;
      EXPECT_EQ(hooks.reads, static_cast<int>(bytes.size() / kDiskBlockSize) + 2) << what;
      reader.close();
    }
  }
}

// The block's own step back: inside the block after a read; through the
// system when it holds nothing; refused when the byte before is gone.
TEST_F(DiskFileTest, TheStepBackOfTheBlock) {
  writeFile(path("in.txt"), "0123456789");
  Platform& system = watchedPlatform();
  bool created = false;
  Handle handle = system.openFile(path("in.txt").c_str(), Access::read, created);
  ASSERT_NE(handle, kNoHandle);
  char first[4];
  ASSERT_EQ(system.read(handle, first, sizeof first), 4);
  auto file = DiskReadBlock::make(system, handle, kDiskBlockSize);
  ASSERT_TRUE(file);
  hooks.watching = true;
  EXPECT_TRUE(file->stepBack()) << "nothing held: the system moves back";
  EXPECT_EQ(hooks.seeks, 1);
  char c = 0;
  ASSERT_EQ(file->read(&c, 1), 1);
  EXPECT_EQ(c, '3');
  EXPECT_TRUE(file->stepBack());
  EXPECT_FALSE(file->stepBack()) << "the byte before the block is gone";
  EXPECT_EQ(hooks.seeks, 1);
  char rest[16] = {};
  EXPECT_EQ(file->read(rest, sizeof rest), 7);
  EXPECT_EQ(std::string(rest, 7), "3456789");
  hooks.watching = false;
  EXPECT_TRUE(system.close(handle));
}

// The two below are POSIX's: sparse files written with pwrite(), standard
// input moved with dup2(), FIFOs. On Windows the step back past 4 GiB is
// tested in text_file_test.cc.
#ifndef _WIN32

// Past 4 GiB (a hole, then the bytes): a CR that ends the large block there,
// and a whole written block that crosses 4 GiB.
TEST_F(DiskFileTest, PastFourGiB) {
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
  EXPECT_EQ(back, withCrLf(text));
}

// Standard input, a FIFO opened by name and a character device keep one
// system call per 512-byte chunk: what a reader leaves there is the next
// reader's. A line typed from a file leaves everything after its chunk.
TEST_F(DiskFileTest, StandardInputAndFifosKeepTheirChunks) {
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
  EXPECT_EQ(hooks.readSizes, std::vector<std::size_t>{kBlockSize});
  EXPECT_EQ(lseek(STDIN_FILENO, 0, SEEK_CUR), static_cast<off_t>(kBlockSize))
      << "the next reader gets everything after the first chunk";
  dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(file);

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  int writer = ::open(path("fifo").c_str(), O_RDWR);  // O_RDWR: no wait for a reader
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  hooks = Hooks{};
  TextFileReader reader(watchedPlatform());
  reader.open(path("fifo").c_str());
  ASSERT_FALSE(reader.fail());
  hooks.watching = true;
  reader.get(name, sizeof name, '\n');
  hooks.watching = false;
  EXPECT_EQ(std::string(name), "name.txt");
  EXPECT_EQ(hooks.readSizes, std::vector<std::size_t>{kBlockSize});
  reader.close();
  ::close(writer);
}

#endif  // _WIN32

}  // namespace
}  // namespace tidyline
