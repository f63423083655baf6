// The whole program, run as a process, on what only POSIX systems have:
// terminals, devices, file-size limits, mounts, users, umasks, shells.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::Child;
using tidyline::testing::kDone;
using tidyline::testing::kMixed;
using tidyline::testing::kPrompt;
using tidyline::testing::ProcessTest;
using Result = tidyline::testing::ChildResult;
using tidyline::testing::runOnTerminal;
using tidyline::testing::TerminalRun;

TEST_F(ProcessTest, OnATerminal) {
  writeFile("notes.txt", "a\nb");
  const TerminalRun run = runOnTerminal(dir_, "Enter fileName: ", "notes.txt\r");
  EXPECT_TRUE(run.typed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen.find("This program replaces all \\r, \\f with \\n"), 0u) << run.screen;
  const std::string last = kDone + "notes (tidyline).txt";
  ASSERT_GE(run.screen.size(), last.size());
  EXPECT_EQ(run.screen.substr(run.screen.size() - last.size()), last) << run.screen;
  EXPECT_EQ(readFile("notes (tidyline).txt"), "a\r\nb");
}

// A device or special file that fails every write or every read: the run
// says which file failed, never "Done!".
TEST_F(ProcessTest, FailingSpecialFilesAreReportedNotDone) {
  struct Case {
    const char* device;
    bool characterDevice;  // checked first: were it no device, the link
                           // would create a regular file there (as root)
    const char* skipReason;
    std::string typed;   // the input's name; a file of text unless linked
    std::string linked;  // the name linked to the device: input or output
    std::string message;
  };
  const Case cases[] = {
      {"/dev/full", true, "no /dev/full device here", "full.txt", "full (tidyline).txt",
       "*** Couldn't write full (tidyline).txt ***"},
      // Every read of a process's own memory at address 0 fails with EIO.
      {"/proc/self/mem", false, "no /proc here", "mem.txt", "mem.txt",
       "*** Couldn't read mem.txt ***"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    if (c.characterDevice ? !fs::is_character_file(c.device) : !fs::exists(c.device)) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.skipReason;
      continue;
    }
    if (c.linked != c.typed) writeFile(c.typed, "some text\n");
    fs::create_symlink(c.device, dir_ / c.linked);
    Result r = run(c.typed + "\n");
    EXPECT_EQ(r.status, 1) << c.device;
    EXPECT_EQ(r.out, kPrompt + c.message) << c.device;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Once the output has failed for good, nothing more is read: an endless
// input can't keep the run from ending with its report. (Were it to read
// on, the child would never end; the harness's guard against a hung child
// bounds that, this test times nothing.)
TEST_F(ProcessTest, AnEndlessInputEndsWhenTheOutputFails) {
  for (const char* device : {"/dev/zero", "/dev/full"}) {
    if (!fs::is_character_file(device)) GTEST_SKIP() << "no " << device << " device here";
  }
  fs::create_symlink("/dev/zero", dir_ / "zero.txt");
  fs::create_symlink("/dev/full", dir_ / "zero (tidyline).txt");
  Result r = run("zero.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't write zero (tidyline).txt ***");
  EXPECT_EQ(r.err, "");
}

// A file-size limit (ulimit -f) makes a write fail with EFBIG; it does not
// end the program without a word by SIGXFSZ.
TEST_F(ProcessTest, AFileSizeLimitIsReportedNotDone) {
  std::string text;
  for (int i = 0; text.size() < std::size_t{400} * 1024; ++i)
    text += "line " + std::to_string(i) + "\n";
  std::string converted;
  for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  writeFile("big.txt", text);
  // The signal as a process normally finds it, so that only the program's
  // own handling of it can save the run.
  struct sigaction original {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ASSERT_EQ(sigaction(SIGXFSZ, &byDefault, &original), 0);
  // 100 blocks (of 512 or 1024 bytes, as the shell counts them).
  Result r = Child(dir_, {}, {"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\""}).finish("big.txt\n");
  sigaction(SIGXFSZ, &original, nullptr);
  EXPECT_EQ(r.status, 1) << "not ended by a signal";
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't write big (tidyline).txt ***");
  EXPECT_EQ(r.err, "");
  const std::string copy = readFile("big (tidyline).txt");
  EXPECT_GT(copy.size(), 0u);
  EXPECT_LT(copy.size(), converted.size());
  EXPECT_EQ(copy, converted.substr(0, copy.size())) << "what was written is right";
  EXPECT_EQ(readFile("big.txt"), text);
}

// Makes this process's mounts its own: they go with it however it ends,
// killed included, and nobody else sees them.
bool mountsOfItsOwn() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// An overlay mount shows a file of its lower directory under its own device
// number but the same inode number: through a link into the lower
// directory, the output name reaches the input by another view of it.
TEST_F(ProcessTest, TheInputIsNeverEmptiedThroughAnOverlay) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
  if (!mountsOfItsOwn()) GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
  for (const char* name : {"lower", "upper", "work", "merged"}) fs::create_directory(dir_ / name);
  writeFile("lower/notes.txt", kMixed);
  const std::string merged = (dir_ / "merged").string();
  const std::string options = "lowerdir=" + (dir_ / "lower").string() +
                              ",upperdir=" + (dir_ / "upper").string() +
                              ",workdir=" + (dir_ / "work").string();
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "can't mount an overlay here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{merged};
  fs::create_symlink("../lower/notes.txt", dir_ / "merged" / "notes (tidyline).txt");
  struct stat seen {};
  struct stat below {};
  ASSERT_EQ(stat((dir_ / "merged" / "notes.txt").c_str(), &seen), 0);
  ASSERT_EQ(stat((dir_ / "lower" / "notes.txt").c_str(), &below), 0);
  EXPECT_NE(seen.st_dev, below.st_dev) << "the overlay shows the file under its own device";
  Result r = Child(dir_ / "merged", {}).finish("notes.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open notes (tidyline).txt ***");
  EXPECT_EQ(readFile("lower/notes.txt"), kMixed);
  EXPECT_EQ(readFile("merged/notes.txt"), kMixed);
}

// Real failures of the file system, where this machine allows them.
TEST_F(ProcessTest, AFullFileSystemIsReportedNotDone) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  if (!mountsOfItsOwn()) GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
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
}

TEST_F(ProcessTest, AnOutputThatCannotBeCreatedIsReported) {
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
}

TEST_F(ProcessTest, ARestrictiveUmaskStillGivesTheCopy) {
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
}

// The name is read in chunks: a line longer than the name and the 1,000
// characters dropped after it leaves its remainder, from the end of the chunk
// that holds the 1,061st character on, to the next reader of standard input.
TEST_F(ProcessTest, WhatALongTypedLineLeavesOnStandardInput) {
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
}

// Writes all of `bytes` to the non-blocking `fd`, waiting for room; false
// when none comes (nobody reads).
bool feed(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd room{fd, POLLOUT, 0};
    // A guard against a reader that has stopped, not a measurement.
    if (poll(&room, 1, 20000) <= 0) return false;
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Two runs on one copy at once: the second, whose output name leads to the
// copy the first is writing, is refused and touches nothing, and the first
// makes its copy whole. The first run reads a FIFO that the test feeds: once
// it has taken more than it can hold unwritten, it is writing its copy, and
// it waits for the rest until the test sends it.
TEST_F(ProcessTest, ASecondRunOnACopyBeingWrittenIsRefused) {
  std::string text;
  std::string converted;
  for (int i = 0; text.size() < std::size_t{6} * 1024 * 1024; ++i) {
    const std::string line = "line " + std::to_string(i);
    text += line + (i % 2 == 0 ? "\n" : "\r\n");
    converted += line + "\r\n";
  }
  const std::size_t firstPart = std::size_t{4} * 1024 * 1024;
  ASSERT_EQ(mkfifo((dir_ / "in.txt").c_str(), 0666), 0) << std::strerror(errno);
  writeFile("typed", "in.txt\n");
  writeFile("other.txt", "other\n");
  fs::create_symlink("in (tidyline).txt", dir_ / "other (tidyline).txt");
  // Opened for reading and writing, so that neither end waits for the other;
  // no child keeps it, or the first run would never see the input end.
  const int fifo = open((dir_ / "in.txt").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0) << std::strerror(errno);
  Child first(dir_, {}, {"/bin/sh", "-c", "exec \"$0\" < typed"});
  struct Feeder {
    int fd;
    ~Feeder() {
      if (fd >= 0) close(fd);
    }
  } feeder{fifo};

  ASSERT_TRUE(feed(feeder.fd, text.substr(0, firstPart))) << "the first run reads its input";
  const std::uintmax_t written = fs::file_size(dir_ / "in (tidyline).txt");
  EXPECT_GT(written, 0u) << "the first run is writing its copy";
  Result second = Child(dir_, {}).finish("other.txt\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, kPrompt + "*** Couldn't open other (tidyline).txt ***");
  EXPECT_GE(fs::file_size(dir_ / "in (tidyline).txt"), written) << "not emptied";
  EXPECT_TRUE(fs::is_symlink(dir_ / "other (tidyline).txt"));
  EXPECT_EQ(readFile("other.txt"), "other\n");

  ASSERT_TRUE(feed(feeder.fd, text.substr(firstPart)));
  close(feeder.fd);
  feeder.fd = -1;
  Result firstRun = first.finish("");
  EXPECT_EQ(firstRun.status, 0);
  EXPECT_EQ(firstRun.out, kPrompt + kDone + "in (tidyline).txt");
  const std::string copy = readFile("in (tidyline).txt");
  const auto differ = std::mismatch(copy.begin(), copy.end(), converted.begin(), converted.end());
  EXPECT_TRUE(copy == converted) << "the copy of " << copy.size() << " bytes, of "
                                 << converted.size() << " expected, differs from byte "
                                 << (differ.first - copy.begin()) << " on";
}

// Debian refuses, with fs.protected_regular = 2, to open with O_CREAT an
// existing file of another user in a shared sticky directory such as /tmp.
// Reading such a file needs no O_CREAT; replacing it stays refused.
TEST(SharedStickyDirectory, AnotherUsersInputIsReadButNotReplaced) {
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
}

}  // namespace

namespace {

// Where the output's name leads somewhere that no copy may go, the run
// refuses it at once and says so: a FIFO nobody reads (the open would wait
// for a reader for ever; the harness's guard ends a hung child), and the
// file the program's own standard output goes to (its messages would be
// written into the copy).
TEST_F(ProcessTest, AnOutputThatCanTakeNoCopyIsRefused) {
  writeFile("a.txt", "a\nb");
  ASSERT_EQ(mkfifo((dir_ / "a (tidyline).txt").c_str(), 0666), 0) << std::strerror(errno);
  Result fifo = run("a.txt\n");
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.out, kPrompt + "*** Couldn't open a (tidyline).txt ***");
  EXPECT_TRUE(fs::is_fifo(dir_ / "a (tidyline).txt"));

  fs::remove(dir_ / "a (tidyline).txt");
  writeFile("b.txt", "a\nb");
  writeFile("b (tidyline).txt", "");
  // The shell's "> file": standard output is the output's own file.
  Result intoCopy = Child(dir_, {}, {"/bin/sh", "-c", "exec \"$0\" \"$@\" >'b (tidyline).txt'"})
                        .finish("b.txt\n");
  EXPECT_EQ(intoCopy.status, 1);
  EXPECT_EQ(readFile("b (tidyline).txt"), kPrompt + "*** Couldn't open b (tidyline).txt ***");
  EXPECT_EQ(readFile("b.txt"), "a\nb");
}

// A FIFO with a reader takes the copy as it always did.
TEST_F(ProcessTest, AFifoWithAReaderTakesTheCopy) {
  writeFile("a.txt", "a\nb");
  ASSERT_EQ(mkfifo((dir_ / "a (tidyline).txt").c_str(), 0666), 0) << std::strerror(errno);
  // Opened without waiting, so that the program's open finds a reader.
  int reader = open((dir_ / "a (tidyline).txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  Result r = run("a.txt\n");
  std::string copy(16, '\0');
  ssize_t got = read(reader, copy.data(), copy.size());
  close(reader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "a (tidyline).txt");
  copy.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(copy, "a\r\nb");
}

// Standard output is a pipe whose reader has gone: every message is lost,
// yet the program is not ended by SIGPIPE, and the copy is made whole. (The
// signal's default action is set again first: this test process ignores it,
// and its children would inherit that.)
TEST_F(ProcessTest, AClosedPipeAsStandardOutputEndsNothing) {
  writeFile("a.txt", kMixed);
  // perl is part of every Debian system (perl-base).
  const std::vector<std::string> closedPipe = {
      "/usr/bin/perl", "-e",
      "$SIG{PIPE} = 'DEFAULT'; pipe(my $r, my $w) or die; close $r; open(STDOUT, '>&', $w) or die; "
      "exec @ARGV",
      "--"};
  Result r = Child(dir_, {}, closedPipe).finish("a.txt\n");
  EXPECT_EQ(r.status, 0) << "128 + " << SIGPIPE << " would be SIGPIPE";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile("a (tidyline).txt"), tidyline::testing::kMixedConverted);
}

}  // namespace
