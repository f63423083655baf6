// File streams: their states and lifetimes, in tables run both in memory
// and on real files; then what only the fake platform or only the real file
// system (in a temporary directory) shows.
#include "textio/text_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/fake_platform.h"
#include "platform/testing/faulty_platform.h"
#include "platform/testing/memory_platform.h"
#include "platform/testing/printers.h"
#include "platform/testing/real_files.h"
#include "platform/testing/real_platform_from.h"
#include "textio/disk_block.h"
#include "textio/testing/take_all.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;

using testing::FakePlatform;
using testing::takeAll;

// The three flags of a stream, to compare in one go.
struct Flags {
  bool eof;
  bool fail;
  bool bad;
  bool operator==(const Flags&) const = default;
};

Flags flagsOf(const StreamState& state) { return {state.eof(), state.fail(), state.bad()}; }

std::ostream& operator<<(std::ostream& out, const Flags& flags) {
  return out << "eof " << flags.eof << ", fail " << flags.fail << ", bad " << flags.bad;
}

// The files a table's streams open: in memory, or real ones in a fresh
// folder; under the fault decorator either way. A test names them as
// "a.txt", and hands the streams name("a.txt").
class Files {
 public:
  explicit Files(bool real)
      : real_(real), faults_(real ? systemPlatform() : static_cast<Platform&>(memory_)) {}
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  const char* where() const { return real_ ? "real files" : "in memory"; }
  testing::FaultyPlatform& platform() { return faults_; }
  std::string name(const std::string& file) const {
    return real_ ? (dir_.path() / file).string() : file;
  }
  void add(const std::string& file, const std::string& bytes) {
    if (real_) {
      testing::writeFile(dir_.path() / file, bytes);
    } else {
      memory_.addFile(file, bytes);
    }
  }
  void addDirectory(const std::string& file) {
    if (real_) {
      fs::create_directory(dir_.path() / file);
    } else {
      memory_.addDirectory(file);
    }
  }
  bool exists(const std::string& file) const {
    return real_ ? fs::exists(dir_.path() / file) : memory_.exists(file);
  }

 private:
  bool real_;
  testing::TempDir dir_;
  testing::MemoryPlatform memory_;
  testing::FaultyPlatform faults_;
};

// A refusal sets fail, and neither bad nor eof; a lost write sets bad too; an
// end of input sets eof, with fail only when the read took nothing. A name
// refused is not created.
TEST(TextFileState, EachStepSetsItsOwnFlags) {
  struct Case {
    const char* what;
    Flags (*run)(Files&);
    Flags expected;
  };
  const Case cases[] = {
      {"reader: close while not open",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.close();
         return flagsOf(reader);
       },
       {false, true, false}},
      {"reader: a second open",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.open(f.name("a.txt").c_str());
         reader.open(f.name("a.txt").c_str());
         return flagsOf(reader);
       },
       {false, true, false}},
      {"reader: a second open, of another name",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.open(f.name("a.txt").c_str());
         reader.open(f.name("b.txt").c_str());
         return flagsOf(reader);
       },
       {false, true, false}},
      {"reader: open a directory",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.open(f.name("dir.d").c_str());
         return flagsOf(reader);
       },
       {false, true, false}},
      {"reader: a line that ends the input",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.open(f.name("a.txt").c_str());
         char line[8];
         reader.get(line, 8, '\n');
         return flagsOf(reader);
       },
       {true, false, false}},
      {"reader: a line read at the end of input",
       [](Files& f) {
         TextFileReader reader(f.platform());
         reader.open(f.name("a.txt").c_str());
         char line[8];
         reader.get(line, 8, '\n');
         reader.clear();
         reader.get(line, 8, '\n');
         return flagsOf(reader);
       },
       {true, true, false}},
      {"writer: close while not open",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.close();
         return flagsOf(writer);
       },
       {false, true, false}},
      {"writer: a second open",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("out.txt").c_str());
         writer.open(f.name("out.txt").c_str());
         return flagsOf(writer);
       },
       {false, true, false}},
      {"writer: a second open, of another name",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("out.txt").c_str());
         writer.open(f.name("b.txt").c_str());
         return flagsOf(writer);
       },
       {false, true, false}},
      {"writer: open a directory",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("dir.d").c_str());
         return flagsOf(writer);
       },
       {false, true, false}},
      {"writer: close fails",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("out.txt").c_str());
         f.platform().failClose = true;
         writer.close();
         return flagsOf(writer);
       },
       {false, true, false}},
      {"writer: the block can't be allocated",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("out.txt").c_str());
         f.platform().failAllocations = true;
         writer.put('x');
         return flagsOf(writer);
       },
       {false, true, true}},
      {"writer: a write fails, then the close",
       [](Files& f) {
         TextFileWriter writer(f.platform());
         writer.open(f.name("out.txt").c_str());
         f.platform().failWritesFrom = 0;
         writer.put('x');
         writer.close();
         return flagsOf(writer);
       },
       {false, true, true}},
  };
  for (bool real : {false, true}) {
    for (const Case& c : cases) {
      Files files(real);
      files.addDirectory("dir.d");
      files.add("a.txt", "abc");
      EXPECT_EQ(c.run(files), c.expected) << c.what << ", " << files.where();
      EXPECT_FALSE(files.exists("b.txt")) << c.what << ", " << files.where() << ": a refused open";
    }
  }
}

// A refused second open sets fail while characters wait in the get area:
// every read keeps them back (a get(char&) leaves its character as it was),
// and clear() gives them all back, none lost.
TEST(TextFileReaderState, HeldBackCharactersComeBackAfterClear) {
  struct Case {
    const char* what;
    std::string (*readRest)(TextReader&);
    std::string rest;
  };
  const Case cases[] = {
      {"get(char&)", [](TextReader& r) { return takeAll(r); }, "bc\nde"},
      {"get(char&) once",
       [](TextReader& r) {
         char ch = '#';
         r.get(ch);
         return ch == '#' ? std::string() : std::string(1, ch);
       },
       "b"},
      {"get(buffer)",
       [](TextReader& r) {
         char line[8];
         r.get(line, 8, '\n');
         return std::string(line);
       },
       "bc"},
      {"ignore, then get",
       [](TextReader& r) {
         r.ignore(10, '\n');
         return takeAll(r);
       },
       "de"},
  };
  for (bool real : {false, true}) {
    for (const Case& c : cases) {
      Files files(real);
      files.add("in.txt", "abc\nde");
      TextFileReader reader(files.platform());
      reader.open(files.name("in.txt").c_str());
      char ch = 0;
      reader.get(ch);
      ASSERT_EQ(ch, 'a');
      reader.open(files.name("in.txt").c_str());
      ASSERT_TRUE(reader.fail());
      EXPECT_EQ(c.readRest(reader), "") << c.what << ", " << files.where();
      char buffer[4] = "xyz";
      reader.get(buffer, 4, '\n');
      reader.ignore(10, '\n');
      EXPECT_STREQ(buffer, "") << c.what << ", " << files.where();
      reader.clear();
      EXPECT_EQ(c.readRest(reader), c.rest) << c.what << ", " << files.where();
    }
  }
}

TEST(TextFileReaderState, NothingIsReadAfterClose) {
  FakePlatform platform;
  platform.addFile("in.txt", "abc");
  TextFileReader reader(platform);
  reader.open("in.txt");
  char ch = 0;
  reader.get(ch);
  reader.close();
  ASSERT_FALSE(reader.fail());
  EXPECT_FALSE(reader.get(ch)) << "no stale character";
  EXPECT_TRUE(reader.eof() && reader.fail() && !reader.bad());
}

TEST(TextFileReaderState, CloseFailuresAreReportedAndHandlesReleased) {
  FakePlatform platform;
  platform.addFile("in.txt", "abc");
  {
    TextFileReader reader(platform);
    reader.open("in.txt");
    platform.failClose = true;
    reader.close();
    EXPECT_TRUE(reader.fail() && !reader.bad());
    platform.failClose = false;
    reader.clear();
    reader.open("in.txt");
    TextFileWriter writer(platform);
    writer.open("out.txt");
    EXPECT_EQ(platform.openFiles(), 2);
  }
  EXPECT_EQ(platform.openFiles(), 0) << "destroying open streams closes them";
}

// Closing forgets the kind of the last file, its end-of-input mark and its
// look-ahead byte: a console read after a disk file or a pipe reads on after
// its Ctrl-Z, and reads nothing of the last file.
TEST(TextFileReaderLifetime, AReopenedReaderForgetsTheLastFile) {
  struct Case {
    const char* what;
    std::string first;
    DeviceKind kind;
    int taken;  // characters taken from the first file before close()
  };
  const Case cases[] = {
      {"a disk file read to its Ctrl-Z", "x\x1A", DeviceKind::disk, 1},
      {"a pipe with a byte of look-ahead", "a\rxy", DeviceKind::pipe, 1},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.addFile("first", c.first, c.kind);
    // In chunks of two: "ab", then a Ctrl-Z that ends the input once, then "d".
    platform.addFile("console",
                     "ab\x1A"
                     "cd",
                     DeviceKind::character);
    TextFileReader reader(platform, 2);
    reader.open("first");
    char ch = 0;
    for (int i = 0; i < c.taken; ++i) reader.get(ch);
    if (c.kind == DeviceKind::disk) takeAll(reader);
    reader.close();
    reader.open("console");
    EXPECT_EQ(takeAll(reader), "ab") << c.what;
    reader.clear();
    EXPECT_EQ(takeAll(reader), "d") << c.what;
  }
}

// Each open gets a block of its own: one that can't be allocated for the
// second file shows, on a reader and on a writer.
TEST(TextFileLifetime, AReopenedStreamAllocatesANewBlock) {
  FakePlatform platform;
  platform.addFile("first.txt", "one");
  platform.addFile("second.txt", "two");
  platform.faultTarget = "second.txt";
  TextFileReader reader(platform);
  reader.open("first.txt");
  EXPECT_EQ(takeAll(reader), "one");
  reader.close();
  platform.failAllocations = true;
  reader.open("second.txt");
  EXPECT_EQ(takeAll(reader), "");
  EXPECT_TRUE(reader.bad());
  reader.close();

  platform.failAllocations = false;
  TextFileWriter writer(platform);
  writer.open("first.txt");
  writer.put('1');
  writer.close();
  platform.failAllocations = true;
  writer.open("second.txt");
  writer.put('2');
  EXPECT_TRUE(writer.bad());
  writer.close();
  EXPECT_EQ(platform.contentOf("first.txt"), "1");
  EXPECT_EQ(platform.contentOf("second.txt"), "");
}

// A file written starts with a small block and goes on through a large
// one; when the large one can't be had, through the small one.
TEST(TextFileLifetime, AWriteBlockThatCanNotGrowKeepsTheSmallOne) {
  constexpr std::size_t kLargeBlock = std::size_t{64} * 1024;
  const std::string text(std::size_t{100} * 1024, 'x');
  for (bool large : {true, false}) {
    FakePlatform platform;
    if (!large) platform.largestAllocation = DiskWriteBlock::kFirstSize;
    TextFileWriter writer(platform, kChunkSize, kLargeBlock);
    writer.open("out.txt");
    for (char c : text) writer.put(c);
    writer.close();
    EXPECT_FALSE(writer.fail()) << large;
    EXPECT_EQ(platform.contentOf("out.txt"), text) << large;
    // 100 KiB: 16 KiB, then 64 KiB (the large block) and the rest; or
    // seven times 16 KiB at most.
    EXPECT_EQ(platform.writeCalls(), large ? 3 : 7) << large;
  }
}

// A refused second open sets fail with room left in the put area: nothing is
// put until clear(); and then close() writes out, releases and clears.
TEST(TextFileWriterState, ARefusedSecondOpenClosesTheRoom) {
  FakePlatform platform;
  TextFileWriter writer(platform);
  writer.open("a.txt");
  writer.put('a');
  writer.open("b.txt");
  ASSERT_TRUE(writer.fail());
  writer.put('x');
  writer.clear();
  writer.close();
  EXPECT_EQ(platform.contentOf("a.txt"), "a");
  EXPECT_FALSE(platform.exists("b.txt"));

  writer.open("a.txt");
  writer.put('b');
  writer.open("b.txt");
  writer.close();
  EXPECT_FALSE(writer.fail()) << "close() of a refused writer clears fail";
  EXPECT_EQ(platform.contentOf("a.txt"), "b");
  EXPECT_EQ(platform.openFiles(), 0);
}

// A writer whose put area is lost (it can't even be allocated) has nothing
// left to write: its close must still not count as a success.
TEST(TextFileWriterLifetime, CloseAfterALossIsNoSuccess) {
  FakePlatform platform;
  platform.failAllocations = true;
  TextFileWriter writer(platform);
  writer.open("a.txt");
  writer.put('x');
  writer.close();
  EXPECT_TRUE(writer.fail()) << "bad before the close";
  EXPECT_EQ(platform.openFiles(), 0);

  platform.failAllocations = false;
  writer.clear();
  writer.open("a.txt");
  writer.close();
  EXPECT_FALSE(writer.fail()) << "a clean writer closes cleanly";
}

// Closing forgets everything about the last file, a CR already delivered
// before a failed close included.
TEST(TextFileWriterLifetime, AWriterIsReusableAfterClose) {
  using Fault = FakePlatform::WriteFault;
  FakePlatform platform;
  platform.faultTarget = "first.txt";
  platform.writeFaults = {{0, Fault{false, 0, true}}, {1, Fault{}}};
  TextFileWriter writer(platform);
  writer.open("first.txt");
  writer.write("ab\ncd");
  writer.close();
  ASSERT_TRUE(writer.fail());
  EXPECT_EQ(platform.contentOf("first.txt"), "ab\r");
  writer.clear();
  writer.open("second.txt");
  writer.write("\nef");
  writer.close();
  EXPECT_FALSE(writer.fail());
  EXPECT_EQ(platform.contentOf("second.txt"), "\r\nef");
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void writeFile(const std::string& name, const std::string& bytes) const {
    testing::writeFile(dir_ / name, bytes);
  }
  std::string readFile(const std::string& name) const { return testing::readFile(dir_ / name); }

  testing::TempDir temp_;
  fs::path dir_;
};

TEST_F(TextFileTest, ReaderCreatesAMissingFileEmpty) {
  TextFileReader reader;
  reader.open(path("new.txt").c_str());
  ASSERT_FALSE(reader.fail());
  ASSERT_TRUE(fs::exists(dir_ / "new.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "new.txt"), 0u);
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(path("new.txt").c_str(), &info), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "readable and writable, as the umask allows";
#endif
  char ch = 0;
  reader.get(ch);
  EXPECT_TRUE(reader.eof() && reader.fail());
  reader.close();
  EXPECT_FALSE(reader.eof() || reader.fail()) << "a successful close clears the state";
}

TEST_F(TextFileTest, ReaderReadsAnExistingFileAndKeepsIt) {
  writeFile("in.txt", "one\r\ntwo\x1Athree");
  TextFileReader reader;
  reader.open(path("in.txt").c_str());
  char line[16];
  reader.get(line, 16, '\n');
  EXPECT_STREQ(line, "one");
  reader.ignore(1, '\n');
  reader.get(line, 16, '\n');
  EXPECT_STREQ(line, "two");
  EXPECT_TRUE(reader.eof() && !reader.fail());
  reader.close();
  EXPECT_EQ(readFile("in.txt"), "one\r\ntwo\x1Athree");
}

TEST_F(TextFileTest, WriterEmptiesAnExistingFileAtOnce) {
  writeFile("out.txt", "old content");
  TextFileWriter writer;
  writer.open(path("out.txt").c_str());
  ASSERT_FALSE(writer.fail());
  EXPECT_EQ(readFile("out.txt"), "");
  writer.write("new\n");
  writer.close();
  EXPECT_FALSE(writer.fail());
  EXPECT_EQ(readFile("out.txt"), "new\r\n");
}

TEST_F(TextFileTest, DirectoriesAndMissingDirectoriesAreRefused) {
  fs::create_directory(dir_ / "sub.d");
  for (const std::string& name : {path("sub.d"), path("missing/x.txt")}) {
    TextFileReader reader;
    reader.open(name.c_str());
    EXPECT_TRUE(reader.fail()) << name;
    EXPECT_FALSE(reader.isOpen());
    TextFileWriter writer;
    writer.open(name.c_str());
    EXPECT_TRUE(writer.fail()) << name;
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(TextFileTest, WriterRefusesAnotherNameOfTheKeptFile) {
  writeFile("in.txt", "precious\r\n");
  fs::create_hard_link(dir_ / "in.txt", dir_ / "hard.txt");
  fs::create_directory(dir_ / "sub");
  std::vector<std::string> names = {path("hard.txt"), path("sub/../in.txt")};
#ifndef _WIN32
  fs::create_symlink("in.txt", dir_ / "soft.txt");
  names.push_back(path("soft.txt"));
#endif
  TextFileReader reader;
  reader.open(path("in.txt").c_str());
  ASSERT_FALSE(reader.fail());
  for (const std::string& name : names) {
    TextFileWriter writer;
    writer.open(name.c_str(), reader);
    EXPECT_TRUE(writer.fail()) << name;
    EXPECT_FALSE(writer.isOpen()) << name;
  }
  EXPECT_EQ(readFile("in.txt"), "precious\r\n");

  TextFileWriter other;
  other.open(path("other.txt").c_str(), reader);
  EXPECT_FALSE(other.fail());
}

TEST_F(TextFileTest, DestructionClosesAndWritesOut) {
  {
    TextFileWriter writer;
    writer.open(path("out.txt").c_str());
    writer.write("a\nb");
  }
  EXPECT_EQ(readFile("out.txt"), "a\r\nb");
}

// A CR that ends a block is decided by reading one byte more and stepping
// back on a disk file: on a real file the byte after it must not be lost.
TEST_F(TextFileTest, ACrAtTheEndOfABlockOfARealFile) {
  const std::string block(511, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {block + "\rx" + "tail", block + "\rx" + "tail"},
      {block + "\r\ntail", block + "\ntail"},
      {block + "\r\r\ntail", block + "\r\ntail"},
      {block + "\r", block + "\r"},
  };
  for (const auto& [bytes, text] : cases) {
    writeFile("in.txt", bytes);
    TextFileReader reader;
    reader.open(path("in.txt").c_str());
    EXPECT_EQ(takeAll(reader), text) << bytes.substr(511);
    EXPECT_TRUE(reader.eof() && !reader.bad());
    reader.close();
  }
}

// Writes `bytes` at `offset` of a new file, with a hole before them where the
// file system has holes: gigabytes that take no room. False on failure.
bool writeAfterHole(const std::string& name, std::uint64_t offset, const std::string& bytes) {
#ifdef _WIN32
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Where the file system has no holes, the gap is filled with zeros.
  DWORD unused = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD written = 0;
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return CloseHandle(file) && ok;
#else
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
            static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
#endif
}

// The step back after a CR that ends a chunk, where the position it moves to
// needs more than 31 and more than 32 bits: on a disk file it must move back
// exactly one byte there too, or the byte after the CR is lost or taken twice.
// A file opened by name steps back inside its large block; a disk file that
// is a bare handle (standard input from a file) moves the system's position.
TEST_F(TextFileTest, ACrAtTheEndOfABlockPast2GiBAnd4GiB) {
  constexpr std::size_t kSmallBlock = 16;
  constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31, k4GiB = std::uint64_t{1} << 32;
  // Where the CR is: the step back lands at exactly 2 GiB or 4 GiB, or past it.
  const std::uint64_t crPositions[] = {k2GiB - 1, k2GiB + 1000, k4GiB - 1, k4GiB + 1000};
  const std::string before(kSmallBlock - 1, 'a');
  // The bytes after the CR, and what the reader gives from the CR's chunk on.
  const std::pair<std::string, std::string> followers[] = {
      {"\ntail", before + "\ntail"},
      {"xtail", before + "\rxtail"},
  };
  for (bool byName : {true, false}) {
    for (std::uint64_t crAt : crPositions) {
      for (const auto& [after, text] : followers) {
        SCOPED_TRACE(std::string(byName ? "by name" : "a bare handle") + ", CR at " +
                     std::to_string(crAt) + ", then " + ::testing::PrintToString(after));
        const std::uint64_t chunkStart = crAt - (kSmallBlock - 1);
        std::string bytes = before;
        bytes += '\r';
        bytes += after;
        ASSERT_TRUE(writeAfterHole(path("large.txt"), chunkStart, bytes))
            << "a file of gigabytes (a hole but for these bytes) can't be written in " << dir_;
        testing::RealPlatformFrom real(chunkStart);
        testing::FaultyPlatform platform(real);
        if (byName) {
          TextFileReader reader(platform, kSmallBlock);
          reader.open(path("large.txt").c_str());
          ASSERT_FALSE(reader.fail());
          EXPECT_EQ(testing::takeAll(reader), text);
          EXPECT_TRUE(reader.eof() && !reader.bad());
          EXPECT_EQ(platform.stepBackCalls(), 0) << "the step back moves inside the large block";
          reader.close();
          EXPECT_FALSE(reader.fail());
        } else {
          bool created = false;
          Handle handle = platform.openFile(path("large.txt").c_str(), Access::read, created);
          ASSERT_NE(handle, kNoHandle);
          {
            TextReader reader(handle, nullptr, platform, kSmallBlock);
            EXPECT_EQ(testing::takeAll(reader), text);
            EXPECT_TRUE(reader.eof() && !reader.bad());
          }
          EXPECT_TRUE(platform.close(handle));
          EXPECT_EQ(platform.stepBackCalls(), 1) << "the chunk ends in a CR";
        }
        EXPECT_EQ(platform.refusedStepBacks(), 0);
      }
    }
  }
}

// A named disk file in memory is read in the system calls a real file of its
// size is read in: the in-memory platform tells its size as the system does,
// so that what runs over it (the benchmark's passes) takes the real path.
TEST_F(TextFileTest, AFileInMemoryIsReadAsARealFileOfItsSize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{100000},
                           kDiskBlockSize, 2 * kDiskBlockSize + 7}) {
    std::string bytes(size, 'a');
    for (std::size_t at = 510; at < size; at += 4093) bytes[at] = '\r';
    auto readsOf = [&](Platform& files, const std::string& name) {
      testing::FaultyPlatform watched(files);
      TextFileReader reader(watched);
      reader.open(name.c_str());
      EXPECT_EQ(takeAll(reader), bytes) << name;
      reader.close();
      return watched.readSizes;
    };
    testing::MemoryPlatform memory;
    memory.addFile("in", bytes);
    writeFile("in.txt", bytes);
    std::vector<std::size_t> inMemory = readsOf(memory, "in");
    EXPECT_EQ(inMemory, readsOf(systemPlatform(), path("in.txt"))) << size << " bytes";
    EXPECT_FALSE(inMemory.empty());
  }
}

TEST_F(TextFileTest, TheRealPlatformTellsDisksPipesAndTerminalsApart) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and pseudo-terminals are POSIX things";
#else
  Platform& platform = systemPlatform();
  writeFile("plain.txt", "text");
  int file = ::open(path("plain.txt").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_EQ(platform.classify(file), DeviceKind::disk);
  ::close(file);

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  int fifo = ::open(path("fifo").c_str(), O_RDWR);  // O_RDWR: no wait for a writer
  ASSERT_GE(fifo, 0);
  EXPECT_EQ(platform.classify(fifo), DeviceKind::pipe);
  ::close(fifo);

  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(platform.classify(terminal), DeviceKind::character);
  ::close(master);
  ::close(terminal);
#endif
}

// A file this run creates is never refused, whatever the umask makes of it,
// and a symbolic link to a missing file has its target created.
TEST_F(TextFileTest, WriterCreatesWhatIsMissingWhateverTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "umasks and symbolic links are POSIX things here";
#else
  mode_t mask = umask(0222);
  TextFileWriter writer;
  writer.open(path("new.txt").c_str());
  EXPECT_FALSE(writer.fail());
  writer.write("a\n");
  writer.close();
  umask(mask);
  EXPECT_FALSE(writer.fail());
  EXPECT_EQ(readFile("new.txt"), "a\r\n");

  fs::create_symlink("target.txt", dir_ / "link.txt");
  writer.open(path("link.txt").c_str());
  EXPECT_FALSE(writer.fail());
  writer.write("b\n");
  writer.close();
  EXPECT_EQ(readFile("target.txt"), "b\r\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));

  // An existing read-only file is refused, and stays as it was.
  writer.open(path("new.txt").c_str());
  EXPECT_TRUE(writer.fail() && !writer.bad());
  EXPECT_EQ(readFile("new.txt"), "a\r\n");
#endif
}

// With standard input closed, the system hands out descriptor 0 next: a
// stream must take it as the file it opened.
TEST_F(TextFileTest, OpensWhenDescriptorZeroIsFree) {
#ifdef _WIN32
  GTEST_SKIP() << "descriptor numbers are POSIX things";
#else
  writeFile("in.txt", "a\r\nb");
  int savedInput = dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  TextFileReader reader;
  reader.open(path("in.txt").c_str());
  bool readerOpened = !reader.fail();
  std::string text = takeAll(reader);
  reader.close();
  // A writer both creates a missing file and empties an existing one.
  writeFile("old.txt", "old");
  bool writersDone = true;
  for (const char* name : {"new.txt", "old.txt"}) {
    TextFileWriter writer;
    writer.open(path(name).c_str());
    writer.write("c\n");
    writer.close();
    writersDone = writersDone && !writer.fail();
  }
  // Nothing an open held on to meanwhile stays behind in descriptor 0.
  bool zeroFreeAgain = fcntl(0, F_GETFD) == -1;
  dup2(savedInput, 0);
  ::close(savedInput);
  EXPECT_TRUE(zeroFreeAgain);
  EXPECT_TRUE(readerOpened);
  EXPECT_EQ(text, "a\nb");
  EXPECT_TRUE(writersDone);
  EXPECT_EQ(readFile("new.txt"), "c\r\n");
  EXPECT_EQ(readFile("old.txt"), "c\r\n");
#endif
}

TEST_F(TextFileTest, ARefusedOpenReleasesWhatItOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "counts descriptors in /proc";
#else
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc here";
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  writeFile("in.txt", "data");
  fs::create_hard_link(dir_ / "in.txt", dir_ / "same.txt");
  writeFile("locked.txt", "data");
  fs::permissions(dir_ / "locked.txt", fs::perms::owner_read);
  fs::create_directory(dir_ / "folder.d");
  TextFileReader reader;
  reader.open(path("in.txt").c_str());
  const auto before = openDescriptors();
  for (const char* name : {"same.txt", "locked.txt"}) {
    TextFileWriter writer;
    writer.open(path(name).c_str(), reader);
    EXPECT_TRUE(writer.fail()) << name;
  }
  TextFileReader folder;
  folder.open(path("folder.d").c_str());
  EXPECT_TRUE(folder.fail());
  EXPECT_EQ(openDescriptors(), before);
#endif
}

}  // namespace
}  // namespace tidyline
