// The whole program, run as a process in a temporary directory: what it does
// the same on every platform. process-posix_test.cc and process-win32_test.cc
// hold what only one platform has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::Child;
using tidyline::testing::kDone;
using tidyline::testing::kMixed;
using tidyline::testing::kMixedConverted;
using tidyline::testing::kPrompt;
using tidyline::testing::ProcessTest;
using Result = tidyline::testing::ChildResult;

using namespace std::string_literals;

TEST_F(ProcessTest, ConvertsTheTypedFile) {
  writeFile("notes.txt", kMixed);
  Result r = run("notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "notes (tidyline).txt");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile("notes (tidyline).txt"), kMixedConverted);
  EXPECT_EQ(readFile("notes.txt"), kMixed);
}

TEST_F(ProcessTest, TypedLineVariants) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> args;
    std::string output;  // the file expected to hold the conversion
  };
  const std::string long56 = std::string(56, 'n');
  const Case cases[] = {
      {"CR LF typed", "notes.txt\r\n", {}, "notes (tidyline).txt"},
      {"no final line break", "notes.txt", {}, "notes (tidyline).txt"},
      {"arguments are ignored", "notes.txt\n", {"--help", "other.txt"}, "notes (tidyline).txt"},
      {"only 60 characters count", long56 + ".txtIGNORED\nnext\n", {}, long56 + " (tidyline).txt"},
  };
  for (const Case& c : cases) {
    writeFile("notes.txt", kMixed);
    writeFile(long56 + ".txt", kMixed);
    Result r = run(c.typed, c.args);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kPrompt + kDone + c.output) << c.what;
    EXPECT_EQ(readFile(c.output), kMixedConverted) << c.what;
    fs::remove(dir_ / c.output);
  }
}

TEST_F(ProcessTest, FailureMessages) {
  fs::create_directory(dir_ / "folder.d");
  fs::create_directory(dir_ / "blocked (tidyline).txt");
  writeFile("blocked.txt", "data");
  writeFile("locked.txt", "data");
  writeFile("locked (tidyline).txt", "old copy");
  fs::permissions(dir_ / "locked (tidyline).txt", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    std::string typed;
    std::string message;
  };
  const Case cases[] = {
      {"", "*** Invalid file name! ***"},
      {"\n", "*** Invalid file name! ***"},
      {"notes\n", "*** Invalid file name! ***"},
      {std::string(60, 'n') + ".txt\n", "*** Invalid file name! ***"},
      {"missing/x.txt\n", "*** Couldn't open missing/x.txt ***"},
      {"folder.d\n", "*** Couldn't open folder.d ***"},
      {"blocked.txt\n", "*** Couldn't open blocked (tidyline).txt ***"},
      {"locked.txt\n", "*** Couldn't open locked (tidyline).txt ***"},
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    Result r = run(c.typed);
    EXPECT_EQ(r.status, 1) << c.typed;
    EXPECT_EQ(r.out, kPrompt + c.message) << c.typed;
    EXPECT_EQ(r.err, "") << c.typed;
  }
  EXPECT_EQ(listing(), before) << "no failure creates a file";
  EXPECT_EQ(readFile("blocked.txt"), "data");
  EXPECT_EQ(readFile("locked (tidyline).txt"), "old copy");
}

TEST_F(ProcessTest, MissingInputIsCreatedEmpty) {
  Result r = run("new.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "new (tidyline).txt");
  EXPECT_TRUE(fs::exists(dir_ / "new.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "new.txt"), 0u);
  EXPECT_EQ(fs::file_size(dir_ / "new (tidyline).txt"), 0u);
}

TEST_F(ProcessTest, ThePromptIsOutBeforeTheProgramWaits) {
  writeFile("notes.txt", "a\nb");
  Child child(dir_, {});
  ASSERT_TRUE(child.waitForOutput(kPrompt));
  Result r = child.finish("notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "notes (tidyline).txt");
}

TEST_F(ProcessTest, TheInputIsNeverEmptiedThroughAnotherName) {
  writeFile("notes.txt", kMixed);
  // The typed name reaches the input through one link, the output name
  // through another.
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "hard.txt");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "hard (tidyline).txt");
  std::vector<std::string> typed = {"hard.txt"};
#ifndef _WIN32
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "notes.txt", dir_ / "soft.txt");
  fs::create_symlink("notes.txt", dir_ / "soft (tidyline).txt");
  fs::create_symlink(dir_ / "notes.txt", dir_ / "sub" / "back.txt");
  fs::create_symlink("../notes.txt", dir_ / "sub" / "back (tidyline).txt");
  typed.insert(typed.end(), {"soft.txt", "sub/back.txt"});
#endif
  for (const std::string& name : typed) {
    const std::string output = name.substr(0, name.find('.')) + " (tidyline).txt";
    Result r = run(name + "\n");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, kPrompt + "*** Couldn't open " + output + " ***") << name;
    EXPECT_EQ(readFile("notes.txt"), kMixed) << name;
  }
}

TEST_F(ProcessTest, HostileTypedNames) {
  using namespace std::string_literals;
  const std::string huge(std::size_t{100} * 1024, 'h');
  struct Case {
    const char* what;
    std::string typed;
    std::string message;  // after the prompt
    std::string created;  // an input the run creates, or ""
    std::string absent;   // a file the run must not create, or ""
  };
  const Case cases[] = {
      {"100 KB without a dot", huge + "\n", "*** Invalid file name! ***", "", ""},
      {"100 KB after a name", "long.txt" + huge + "\n", kDone + "long (tidyline).txt",
       "long.txt" + huge.substr(0, 52), ""},
      {"NUL before the dot", "a\0b.txt\n"s, "*** Invalid file name! ***", "", "a"},
      {"NUL after the dot", "zero.t\0xt\n"s, "*** Couldn't open zero.t ***", "", "zero.t"},
      {"Ctrl-Z ends piped input", "ab\x1A.txt\n", "*** Invalid file name! ***", "", ""},
      {"high bytes", "caf\xE9\xFF.txt\n", kDone + "caf\xE9\xFF (tidyline).txt", "caf\xE9\xFF.txt",
       ""},
      {"blanks and dots", " . . \n", kDone + "  (tidyline).txt", " . . ", ""},
      {"three dots", "...\n", kDone + " (tidyline).txt", "...", ""},
      {"the current directory", ".\n", "*** Couldn't open . ***", "", ""},
      {"the parent directory", "..\n", "*** Couldn't open .. ***", "", ""},
  };
  for (const Case& c : cases) {
    Result r = run(c.typed);
    EXPECT_EQ(r.err, "") << c.what;
#ifdef _WIN32
    // Windows drops trailing dots and blanks from names and gives "." and
    // ".." its own meanings: there, only the honesty of the answer is checked.
    if (c.typed.find_first_not_of(" .\n") == std::string::npos) {
      const bool done = r.out == kPrompt + kDone + " (tidyline).txt" ||
                        r.out == kPrompt + kDone + "  (tidyline).txt";
      EXPECT_TRUE(done ? r.status == 0 : r.status == 1 && r.out.find("***") != std::string::npos)
          << c.what << ": " << r.out;
      continue;
    }
#endif
    EXPECT_EQ(r.out, kPrompt + c.message) << c.what;
    EXPECT_EQ(r.status, c.message.rfind("Done!", 0) == 0 ? 0 : 1) << c.what;
    if (!c.created.empty()) {
      EXPECT_TRUE(fs::exists(dir_ / c.created)) << c.what;
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / c.absent)) << c.what;
    }
  }
}

// A name file in UTF-16 without a byte-order mark (as some editors and
// shells save one) is no name: every UTF-16 line holds a NUL, if not in its
// first 60 bytes then in its line break (0D 00 0A 00). It is refused and
// nothing is created or changed, whatever its first 60 bytes hold.
TEST_F(ProcessTest, UnmarkedUtf16LinesAreNoNames) {
  // U+4E2E 31 times and ".txt": its first 62 bytes alternate '.' and 'N'.
  std::string le, be;
  for (int i = 0; i < 31; ++i) {
    le += ".N";
    be += "N.";
  }
  struct Case {
    const char* what;
    std::string piped;
    std::string message;  // after the prompt
  };
  const Case cases[] = {
      {"little-endian, no NUL in the first 60 bytes", le + ".\0t\0x\0t\0\r\0\n\0"s,
       "*** Couldn't open " + le.substr(0, 60) + " ***"},
      {"big-endian, no NUL in the first 60 bytes", be + "\0.\0t\0x\0t\0\r\0\n"s,
       "*** Couldn't open " + be.substr(0, 60) + " ***"},
      {"little-endian, a NUL in the first 60 bytes", "n\0.\0t\0x\0t\0\r\0\n\0"s,
       "*** Invalid file name! ***"},
      {"big-endian, a NUL in the first 60 bytes", "\0n\0.\0t\0x\0t\0\r\0\n"s,
       "*** Invalid file name! ***"},
  };
  for (const Case& c : cases) {
    writeFile(" (tidyline).txt", "old copy");
    writeFile("N (tidyline).txt", "old copy");
    const std::vector<std::string> before = listing();
    Result r = run(c.piped);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kPrompt + c.message) << c.what;
    EXPECT_EQ(listing(), before) << c.what;
    EXPECT_EQ(readFile(" (tidyline).txt"), "old copy") << c.what;
    EXPECT_EQ(readFile("N (tidyline).txt"), "old copy") << c.what;
  }
}

}  // namespace
