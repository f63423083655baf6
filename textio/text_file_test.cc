// File streams on the real file system, in a temporary directory.
#include "textio/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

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

}  // namespace
}  // namespace tidyline
