// File streams on the real file system, in a temporary directory.
#include "textio/text_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "textio/testing/printers.h"
#include "textio/testing/real_files.h"
#include "textio/testing/take_all.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;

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

TEST_F(TextFileTest, AFailedSecondOpenStopsReadingUntilCleared) {
  writeFile("in.txt", "abc");
  TextFileReader reader;
  reader.open(path("in.txt").c_str());
  char ch = 0;
  reader.get(ch);
  reader.open(path("in.txt").c_str());
  ASSERT_TRUE(reader.fail());
  reader.get(ch);
  EXPECT_EQ(ch, 'a') << "no character is taken while a flag is set";
  reader.clear();
  reader.get(ch);
  EXPECT_EQ(ch, 'b') << "and none is lost";
}

TEST_F(TextFileTest, OpenTwiceOrCloseUnopenedFails) {
  TextFileReader reader;
  reader.close();
  EXPECT_TRUE(reader.fail());
  reader.clear();
  reader.open(path("a.txt").c_str());
  reader.open(path("b.txt").c_str());
  EXPECT_TRUE(reader.fail());
  EXPECT_FALSE(fs::exists(dir_ / "b.txt"));

  TextFileWriter writer;
  writer.close();
  EXPECT_TRUE(writer.fail());
  writer.clear();
  writer.open(path("c.txt").c_str());
  writer.open(path("d.txt").c_str());
  EXPECT_TRUE(writer.fail());
  EXPECT_FALSE(fs::exists(dir_ / "d.txt"));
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
    EXPECT_EQ(testing::takeAll(reader), text) << bytes.substr(511);
    EXPECT_TRUE(reader.eof() && !reader.bad());
    reader.close();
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
