// The whole program, run as a process in a temporary directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::Child;
using Result = tidyline::testing::ChildResult;

const std::string kPrompt = "This program replaces all \\r, \\f with \\n\r\nEnter fileName: ";
const std::string kDone = "Done! Formatted file written to: ";

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  Result run(const std::string& typed, const std::vector<std::string>& args = {}) {
    return Child(dir_, args).finish(typed);
  }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream file(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  tidyline::testing::TempDir temp_;
  fs::path dir_;
};

using namespace std::string_literals;

const std::string kMixed = "head\rcr\nlf\r\ncrlf\fff\r\r\nx\n\ry\x0B\0\xFF"s +
                           std::string(600, 'p') +
                           "\r\x1A"
                           "after\n";
const std::string kMixedConverted =
    "head\r\ncr\r\nlf\r\ncrlf\r\nff\r\n\r\nx\r\n\r\ny\x0B\0\xFF"s + std::string(600, 'p') + "\r\n";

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

TEST_F(ProcessTest, OnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "a pseudo-terminal is a POSIX thing; the Windows console is tested through pipes";
#else
  writeFile("notes.txt", "a\nb");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    const std::string binary = tidyline::testing::tidylineBinary();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  bool typed = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) break;  // a guard against a hang, not a measurement
    char chunk[256];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;  // EIO once the program has gone
    screen.append(chunk, static_cast<std::size_t>(n));
    if (!typed && screen.find("Enter fileName: ") != std::string::npos) {
      ASSERT_EQ(write(master, "notes.txt\r", 10), 10);
      typed = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(screen.find("This program replaces all \\r, \\f with \\n"), 0u) << screen;
  const std::string last = kDone + "notes (tidyline).txt";
  ASSERT_GE(screen.size(), last.size());
  EXPECT_EQ(screen.substr(screen.size() - last.size()), last) << screen;
  EXPECT_EQ(readFile("notes (tidyline).txt"), "a\r\nb");
#endif
}

TEST_F(ProcessTest, AFullDeviceIsReportedNotDone) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/full is a POSIX device";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  writeFile("full.txt", "some text\n");
  fs::create_symlink("/dev/full", dir_ / "full (tidyline).txt");
  Result r = run("full.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't write full (tidyline).txt ***");
#endif
}

TEST_F(ProcessTest, AReadErrorIsReportedNotDone) {
#ifdef _WIN32
  GTEST_SKIP() << "/proc/self/mem is Linux-only";
#else
  // Every read of a process's own memory at address 0 fails with EIO.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc here";
  fs::create_symlink("/proc/self/mem", dir_ / "mem.txt");
  Result r = run("mem.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't read mem.txt ***");
#endif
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
  };
  const Case cases[] = {
      {"100 KB without a dot", huge + "\n", "*** Invalid file name! ***", ""},
      {"100 KB after a name", "long.txt" + huge + "\n", kDone + "long (tidyline).txt",
       "long.txt" + huge.substr(0, 52)},
      {"NUL before the dot", "a\0b.txt\n"s, "*** Invalid file name! ***", ""},
      {"NUL after the dot", "zero.t\0xt\n"s, kDone + "zero (tidyline).txt", "zero.t"},
      {"Ctrl-Z ends piped input", "ab\x1A.txt\n", "*** Invalid file name! ***", ""},
      {"high bytes", "caf\xE9\xFF.txt\n", kDone + "caf\xE9\xFF (tidyline).txt", "caf\xE9\xFF.txt"},
      {"blanks and dots", " . . \n", kDone + "  (tidyline).txt", " . . "},
      {"three dots", "...\n", kDone + " (tidyline).txt", "..."},
      {"the current directory", ".\n", "*** Couldn't open . ***", ""},
      {"the parent directory", "..\n", "*** Couldn't open .. ***", ""},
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
  }
}

// Real failures of the file system, where this machine allows them.
TEST_F(ProcessTest, AFullFileSystemIsReportedNotDone) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting a tmpfs is Linux-only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::create_directory(dir_ / "small");
  const std::string mountPoint = (dir_ / "small").string();
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "can't mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{mountPoint};
  std::string text;
  while (text.size() < std::size_t{200} * 1024) text += "a line that will not fit\n";
  writeFile("big.txt", text);
  fs::create_symlink("small/out.txt", dir_ / "big (tidyline).txt");
  Result r = run("big.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't write big (tidyline).txt ***");
  EXPECT_EQ(readFile("big.txt"), text);
#endif
}

TEST_F(ProcessTest, AnOutputThatCannotBeCreatedIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "setpriv is Linux-only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "switching to an unprivileged user needs root";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv here";
  // Readable by everybody, writable by root alone.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  writeFile("mine.txt", "text\n");
  Result r =
      Child(dir_, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"})
          .finish("mine.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open mine (tidyline).txt ***");
  EXPECT_FALSE(fs::exists(dir_ / "mine (tidyline).txt"));
#endif
}

TEST_F(ProcessTest, ARestrictiveUmaskStillGivesTheCopy) {
#ifdef _WIN32
  GTEST_SKIP() << "umasks and symbolic links are POSIX things";
#else
  writeFile("x.txt", "a\nb");
  fs::create_symlink("target.txt", dir_ / "link (tidyline).txt");  // leads nowhere yet
  const std::vector<std::string> umask222 = {"/bin/sh", "-c", "umask 222 && exec \"$0\""};
  for (const std::string name : {"x", "link"}) {
    writeFile(name + ".txt", "a\nb");
    Result r = Child(dir_, {}, umask222).finish(name + ".txt\n");
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, kPrompt + kDone + name + " (tidyline).txt") << name;
    EXPECT_EQ(readFile(name + " (tidyline).txt"), "a\r\nb") << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link (tidyline).txt"));
  EXPECT_EQ(readFile("target.txt"), "a\r\nb") << "the link's target is created";
  // The copy is as read-only as the umask made it, so the next run refuses
  // to replace it, and leaves it alone.
  Result again = run("x.txt\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, kPrompt + "*** Couldn't open x (tidyline).txt ***");
  EXPECT_EQ(readFile("x (tidyline).txt"), "a\r\nb");
#endif
}

// The name is read in chunks: a line longer than the name and the 1,000
// characters dropped after it leaves its remainder, from the end of the chunk
// that holds the 1,061st character on, to the next reader of standard input.
TEST_F(ProcessTest, WhatALongTypedLineLeavesOnStandardInput) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell";
#else
  const std::string name = std::string(56, 'n') + ".txt";
  writeFile(name, "z");
  std::string line = name;
  for (int i = 0; line.size() < 2000; ++i) line += static_cast<char>('a' + i % 26);
  const std::string typed = line + "\nnext line\n";
  writeFile("typed", typed);
  // Standard input is a file here, read in chunks of exactly 512 bytes.
  Result r = Child(dir_, {}, {"/bin/sh", "-c", "{ \"$0\"; cat; } < typed"}).finish("");
  EXPECT_EQ(r.status, 0);
  const std::string done = kPrompt + kDone + std::string(56, 'n') + " (tidyline).txt";
  ASSERT_EQ(r.out.substr(0, done.size()), done);
  const std::string rest = r.out.substr(done.size());
  EXPECT_EQ(rest, typed.substr(std::size_t{3} * 512))
      << "the 1,061st character is in the third chunk";
#endif
}

// Debian refuses, with fs.protected_regular = 2, to open with O_CREAT an
// existing file of another user in a shared sticky directory such as /tmp.
// Reading such a file needs no O_CREAT; replacing it stays refused.
TEST(SharedStickyDirectory, AnotherUsersInputIsReadButNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky directories are POSIX things";
#else
  if (geteuid() != 0) GTEST_SKIP() << "setting fs.protected_regular and file owners needs root";
  const char* setting = "/proc/sys/fs/protected_regular";
  std::string before;
  if (!(std::ifstream(setting) >> before)) GTEST_SKIP() << "no " << setting << " here";
  if (!(std::ofstream(setting) << "2\n")) GTEST_SKIP() << "can't change " << setting;
  struct Restore {
    const char* setting;
    std::string value;
    ~Restore() { std::ofstream(setting) << value << "\n"; }
  } restore{setting, before};

  tidyline::testing::TempDir temp;
  const fs::path& dir = temp.path();
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  const uid_t nobody = 65534;
  for (const char* name : {"shared.txt", "theirs.txt", "theirs (tidyline).txt"}) {
    std::ofstream(dir / name, std::ios::binary) << "x\ny";
    ASSERT_EQ(chown((dir / name).c_str(), nobody, nobody), 0);
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read |
                                    fs::perms::others_write);
  }
  Result r = Child(dir, {}).finish("shared.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "shared (tidyline).txt");
  std::ifstream copy(dir / "shared (tidyline).txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "x\r\ny");

  r = Child(dir, {}).finish("theirs.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open theirs (tidyline).txt ***");
  EXPECT_EQ(fs::file_size(dir / "theirs (tidyline).txt"), 3u) << "left as it was";
#endif
}

// Names as Windows users type them.
TEST_F(ProcessTest, WindowsPathsAndDriveLetters) {
#ifndef _WIN32
  GTEST_SKIP() << "backslashes and drive letters are Windows paths";
#else
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "data.old");
  writeFile("sub/notes.txt", "a\nb");
  writeFile("data.old/notes.txt", "c\rd");
  Result r = run("sub\\notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "sub\\notes (tidyline).txt");
  EXPECT_EQ(readFile("sub/notes (tidyline).txt"), "a\r\nb");

  // A name with a drive letter, relative to that drive's current directory
  // (the test directory: an absolute name would pass the 60 characters); its
  // first '.' is the directory's.
  const std::string drive = fs::absolute(dir_).string().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << drive;
  r = run(drive + "data.old\\notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + drive + "data (tidyline).txt");
  EXPECT_EQ(readFile("data (tidyline).txt"), "c\r\nd");
#endif
}

// A device is never the same file as the output: the input NUL reads as
// empty, as /dev/null does on POSIX.
TEST_F(ProcessTest, WindowsDeviceNames) {
#ifndef _WIN32
  GTEST_SKIP() << "device names with an extension are Windows names";
#else
  fs::create_directory(dir_ / "sub");
  const std::pair<std::string, std::string> cases[] = {
      {"NUL.txt", "NUL (tidyline).txt"},
      {"sub\\nul.txt", "sub\\nul (tidyline).txt"},
  };
  for (const auto& [typed, output] : cases) {
    Result r = run(typed + "\n");
    EXPECT_EQ(r.status, 0) << typed;
    EXPECT_EQ(r.out, kPrompt + kDone + output) << typed;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"NUL (tidyline).txt", "sub"}));
  EXPECT_EQ(readFile("NUL (tidyline).txt"), "");
  EXPECT_EQ(readFile("sub/nul (tidyline).txt"), "");
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "nul (tidyline).txt"));
#endif
}

TEST_F(ProcessTest, WindowsNamesIgnoreCase) {
#ifndef _WIN32
  GTEST_SKIP() << "file names ignore case on Windows only";
#else
  writeFile("notes.txt", "x\ny");
  writeFile("NOTES (TIDYLINE).TXT", "an old copy");
  Result r = run("Notes.TXT\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "Notes (tidyline).txt");
  // The existing copy, whatever the case of its name, is the one replaced.
  EXPECT_EQ(listing(), (std::vector<std::string>{"NOTES (TIDYLINE).TXT", "notes.txt"}));
  EXPECT_EQ(readFile("NOTES (TIDYLINE).TXT"), "x\r\ny");
  // And an output that is the input in another case is refused.
  fs::remove(dir_ / "NOTES (TIDYLINE).TXT");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "Twin (TIDYLINE).txt");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "twin.txt");
  r = run("TWIN.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open TWIN (tidyline).txt ***");
  EXPECT_EQ(readFile("notes.txt"), "x\ny");
#endif
}

}  // namespace
