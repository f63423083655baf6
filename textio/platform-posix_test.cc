// The POSIX platform's opening of an output, on a real file system, with
// chosen system calls made to fail, to lie or to race: the watched calls'
// hooks (textio/testing/watched_calls.h), and the fault decorator for the
// platform's own calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "textio/open_rules.h"
#include "textio/platform.h"
#include "textio/testing/faulty_platform.h"
#include "textio/testing/real_files.h"
#include "textio/testing/watched_calls.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;
using tidyline::testing::Hooks;
using tidyline::testing::hooks;
using tidyline::testing::TempDir;

bool isExclusiveCreate(int flags) { return (flags & O_EXCL) != 0; }
bool isHold(int flags) { return (flags & O_PATH) == O_PATH; }
bool isOpenOfWhatIsThere(int flags) {
  return (flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) != 0 && (flags & O_EXCL) == 0;
}

class PosixOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    hooks = Hooks{};
  }
  void TearDown() override {
    hooks = Hooks{};
    umask(savedUmask_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }

  // Opens `name` for writing, the input "in.txt" kept intact; closes what
  // it got and says whether it got it.
  bool openOutput(const std::string& name, Platform& platform = systemPlatform()) {
    Handle input = openInput(platform, path("in.txt").c_str());
    EXPECT_NE(input, kNoHandle);
    Handle output = tidyline::openOutput(platform, path(name).c_str(), input);
    bool opened = output != kNoHandle;
    if (opened) platform.close(output);
    platform.close(input);
    return opened;
  }

  tidyline::testing::TempDir temp_;
  fs::path dir_;
  mode_t savedUmask_ = umask(022);
};

// What the open refuses, it leaves as it was; what it creates, it takes,
// whatever fstat() or ftruncate() would say: nothing is checked or emptied
// in a file known to be new, so nothing is ever removed again (a removal by
// name could hit another file, once a folder on the way has been swapped).
TEST_F(PosixOpenTest, ARefusalTouchesNothingAndNothingIsRemoved) {
  struct Case {
    const char* what;
    bool danglingLink;     // out.txt leads to the missing target.txt
    const char* existing;  // otherwise out.txt holds this, or is missing (nullptr)
    bool failFstat;        // the output's first fstat() fails
    bool failFtruncate;
    bool opened;
  };
  const Case cases[] = {
      {"link to a missing file, fstat fails", true, nullptr, true, false, true},
      {"link to a missing file, ftruncate fails", true, nullptr, false, true, true},
      {"link to a missing file", true, nullptr, false, false, true},
      {"a file with text, fstat fails", false, "old text", true, false, false},
      {"a file with text, ftruncate fails", false, "old text", false, true, false},
      {"an empty file, fstat fails", false, "", true, false, false},
      {"an empty file, ftruncate fails", false, "", false, true, false},
      {"a missing file (created exclusively)", false, nullptr, false, true, true},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    fs::remove(path("target.txt"));
    if (c.danglingLink) fs::create_symlink("target.txt", path("out.txt"));
    if (c.existing) writeFile("out.txt", c.existing);
    hooks = Hooks{};
    // The ftruncate() of emptying it.
    tidyline::testing::FaultyPlatform platform(systemPlatform());
    platform.failEmpty = c.failFtruncate;
    bool failed = false;
    hooks.afterFstat = [&](int fd, struct stat&) {
      if (!c.failFstat || failed || fd != hooks.lastWritable) return true;
      failed = true;
      return false;
    };
    EXPECT_EQ(openOutput("out.txt", platform), c.opened) << c.what;
    EXPECT_EQ(hooks.removals, 0) << c.what;
    hooks = Hooks{};
    EXPECT_EQ(readFile("in.txt"), "input") << c.what;
    if (c.danglingLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("out.txt")))) << c.what;
      EXPECT_EQ(exists("target.txt"), c.opened) << c.what << ": the target it created";
    } else if (c.existing) {
      ASSERT_TRUE(exists("out.txt")) << c.what << ": a file that was there stays";
      EXPECT_EQ(readFile("out.txt"), c.existing) << c.what;
    } else {
      EXPECT_TRUE(exists("out.txt")) << c.what;
    }
  }
}

// A link to a missing file: its target is created, and known to be new
// only when the open itself made it. A file that appears at the target
// meanwhile is a file that was there: read-only, it is refused and kept,
// even for root; otherwise it is emptied as any existing output is.
TEST_F(PosixOpenTest, ALinkToAMissingFile) {
  struct Case {
    const char* what;
    const char* appears;  // what appears at the target just before it is created
    bool readOnly;
    bool opened;
    std::string left;  // what the target then holds
  };
  const Case cases[] = {
      {"nothing appears", nullptr, false, true, ""},
      {"a read-only file appears", "precious", true, false, "precious"},
      {"a writable file appears", "old copy", false, true, ""},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    fs::remove(path("target.txt"));
    fs::create_symlink("target.txt", path("out.txt"));
    umask(0222);  // what the open creates is read-only too, and still taken
    bool appeared = false;
    hooks.beforeOpen = [&](const std::string& name, int flags) {
      if (!c.appears || appeared || fs::path(name).filename() != "target.txt" ||
          !isExclusiveCreate(flags)) {
        return;
      }
      appeared = true;
      std::ofstream(path("target.txt"), std::ios::binary) << c.appears;
      fs::permissions(path("target.txt"), c.readOnly
                                              ? fs::perms::owner_read | fs::perms::group_read
                                              : fs::perms::owner_read | fs::perms::owner_write);
    };
    EXPECT_EQ(openOutput("out.txt"), c.opened) << c.what;
    umask(022);
    hooks = Hooks{};
    EXPECT_EQ(appeared, c.appears != nullptr) << c.what;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("out.txt")))) << c.what;
    ASSERT_TRUE(exists("target.txt")) << c.what;
    EXPECT_EQ(readFile("target.txt"), c.left) << c.what;
    EXPECT_EQ(readFile("in.txt"), "input") << c.what;
  }
}

// A regular file nobody may write to is read-only and refused, even for
// root, whom the system lets write anything; one that some class of users
// may write to is not. (Other users are kept out by the system itself.)
TEST_F(PosixOpenTest, OnlyAFileNobodyMayWriteToIsReadOnly) {
  const bool root = geteuid() == 0;
  for (const mode_t mode : std::array<mode_t, 5>{0444, 0446, 0464, 0644, 0400}) {
    writeFile("in.txt", "input");
    writeFile("out.txt", "old copy");
    ASSERT_EQ(chmod(path("out.txt").c_str(), mode), 0);
    const bool writable = root ? (mode & 0222) != 0 : (mode & S_IWUSR) != 0;
    EXPECT_EQ(openOutput("out.txt"), writable) << std::oct << mode;
    EXPECT_EQ(readFile("out.txt"), writable ? "" : "old copy") << std::oct << mode;
    ASSERT_EQ(chmod(path("out.txt").c_str(), 0644), 0);
  }
}

// A FIFO as the output: with nobody reading it the open fails at once
// (ENXIO) instead of waiting; with a reader it opens, and writes wait again
// as after a plain open.
TEST_F(PosixOpenTest, AFifoOutputNeedsAReader) {
  writeFile("in.txt", "input");
  ASSERT_EQ(mkfifo(path("out.txt").c_str(), 0666), 0);
  alarm(20);  // a hang ends the test (SIGALRM) rather than the suite's time
  EXPECT_FALSE(openOutput("out.txt"));
  int reader = ::open(path("out.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Platform& platform = systemPlatform();
  Handle output = tidyline::openOutput(platform, path("out.txt").c_str(), kNoHandle);
  alarm(0);
  ASSERT_NE(output, kNoHandle);
  EXPECT_EQ(fcntl(static_cast<int>(output), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(platform.write(output, "x", 1), 1);
  char got = 0;
  EXPECT_EQ(read(reader, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  platform.close(output);
  close(reader);
}

// Standard output is the output's own file (the shell's "> name"): the
// messages would go into the copy. It is refused and left as it is.
TEST_F(PosixOpenTest, TheFileOfStandardOutputIsRefused) {
  writeFile("in.txt", "input");
  writeFile("out.txt", "prompt");
  int file = ::open(path("out.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  dup2(file, STDOUT_FILENO);
  bool opened = openOutput("out.txt");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);
  EXPECT_FALSE(opened);
  EXPECT_EQ(readFile("out.txt"), "prompt");
}

// The output's name changes between the steps of the open: removed after
// the exclusive create found it, or replaced by another file. Under umask
// 222, every file the open creates is read-only, which is not held against
// a file it made with O_EXCL; a read-only file that was put there meanwhile
// is refused and kept. Removed between the hold and the open of what is
// there, the open's O_CREAT (kept for the system's protection of shared
// sticky folders) makes a file that can't be told from one another process
// made there: it is judged as any file that was there, and refused here.
TEST_F(PosixOpenTest, TheOutputChangingUnderTheOpen) {
  struct Case {
    const char* what;
    std::function<bool(int)> when;  // which open the change comes before
    bool putReadOnlyFile;           // a read-only file with text takes its place
    bool opened;
    std::string left;  // what out.txt then holds
  };
  const Case cases[] = {
      {"removed before it is held", isHold, false, true, ""},
      {"removed before the open of what is there", isOpenOfWhatIsThere, false, false, ""},
      {"replaced by a read-only file before the open of what is there", isOpenOfWhatIsThere, true,
       false, "theirs"},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    writeFile("out.txt", "old copy");
    umask(0222);
    bool changed = false;
    hooks.beforeOpen = [&](const std::string& name, int flags) {
      if (changed || name != path("out.txt") || !c.when(flags)) return;
      changed = true;
      fs::remove(name);
      if (c.putReadOnlyFile) {
        std::ofstream(name, std::ios::binary) << "theirs";
        fs::permissions(name, fs::perms::owner_read | fs::perms::group_read);
      }
    };
    EXPECT_EQ(openOutput("out.txt"), c.opened) << c.what;
    umask(022);
    hooks = Hooks{};
    EXPECT_TRUE(changed) << c.what;
    ASSERT_TRUE(exists("out.txt")) << c.what;
    EXPECT_EQ(readFile("out.txt"), c.left) << c.what;
    EXPECT_EQ(readFile("in.txt"), "input") << c.what;
  }
}

// A name that keeps changing under the open is given up on, not chased for
// ever.
TEST_F(PosixOpenTest, ANameThatKeepsChangingIsGivenUp) {
  writeFile("in.txt", "input");
  int rounds = 0;
  hooks.beforeOpen = [&](const std::string& name, int flags) {
    if (name != path("out.txt")) return;
    if (isExclusiveCreate(flags)) {
      ++rounds;
      writeFile("out.txt", "back");
    } else if (isHold(flags)) {
      fs::remove(name);
    }
  };
  EXPECT_FALSE(openOutput("out.txt"));
  hooks = Hooks{};
  EXPECT_GT(rounds, 1);
  EXPECT_LT(rounds, 100);
}

// An overlay mount or a FUSE bind shows a file under another device number
// with the same inode number. Such a second view of the input is the input:
// the same inode number, size and modification time (to the nanosecond)
// on another device are refused; a difference in any of them is not.
TEST_F(PosixOpenTest, TheInputSeenThroughAnotherViewIsNeverEmptied) {
  struct Case {
    const char* what;
    bool sameInode;
    long sizeOffset;
    long nanosecondOffset;
    bool regular;
    bool opened;
  };
  const Case cases[] = {
      {"same inode, size and time", true, 0, 0, true, false},
      {"another inode", false, 0, 0, true, true},
      {"another size", true, 1, 0, true, true},
      {"a nanosecond later", true, 0, 1, true, true},
      {"not a regular file", true, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    writeFile("out.txt", "other");  // as long as the input
    struct stat input {};
    ASSERT_EQ(stat(path("in.txt").c_str(), &input), 0);
    // The output's fstat() tells what the view would, once the open has
    // compared the file it opened with the one it held (through one view).
    int seen = 0;
    hooks.afterFstat = [&](int fd, struct stat& info) {
      if (fd != hooks.lastWritable || seen++ == 0) return true;
      info.st_dev = input.st_dev + 1;
      if (c.sameInode) info.st_ino = input.st_ino;
      info.st_size = input.st_size + c.sizeOffset;
      info.st_mtim = input.st_mtim;
      info.st_mtim.tv_nsec = (input.st_mtim.tv_nsec + c.nanosecondOffset) % 1000000000;
      if (c.nanosecondOffset != 0 && info.st_mtim.tv_nsec == 0) ++info.st_mtim.tv_sec;
      if (!c.regular) info.st_mode = (info.st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFIFO;
      return true;
    };
    EXPECT_EQ(openOutput("out.txt"), c.opened) << c.what;
    hooks = Hooks{};
    // Only a regular file is emptied.
    EXPECT_EQ(readFile("out.txt"), c.opened && c.regular ? "" : "other") << c.what;
    EXPECT_EQ(readFile("in.txt"), "input") << c.what;
  }
}

// A chain of links to a missing file, as the system follows it: up to 40
// links in a row, each target relative to the folder of the link before:
// 25 targets of about 200 characters, joined as text, would be longer than
// any path may be. The missing file at its end is
// created; one link more is a loop, and nothing is created.
TEST_F(PosixOpenTest, ChainsOfLinksToAMissingFile) {
  struct Case {
    const char* what;
    int links;  // out.txt is the first
    std::size_t targetLength;
    bool opened;
  };
  const Case cases[] = {
      {"two links", 2, 0, true},
      {"25 links of 200-character targets", 25, 202, true},
      {"40 links, as many as the system follows", 40, 0, true},
      {"41 links", 41, 0, false},
  };
  for (const Case& c : cases) {
    TempDir chain;
    // Link i leads to "./././.../link<i+1>", or to "missing.txt" for the last.
    auto target = [&](int i) {
      std::string name = i + 1 == c.links ? "missing.txt" : "link" + std::to_string(i + 1);
      std::string padding;
      while (padding.size() + name.size() + 2 <= c.targetLength) padding += "./";
      return padding + name;
    };
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    for (int i = 1; i < c.links; ++i) {
      fs::create_symlink(target(i), chain.path() / ("link" + std::to_string(i)));
    }
    fs::create_symlink(fs::relative(chain.path(), dir_) / target(0), path("out.txt"));
    EXPECT_EQ(openOutput("out.txt"), c.opened) << c.what;
    EXPECT_EQ(fs::exists(chain.path() / "missing.txt"), c.opened) << c.what;
  }
}

// A setting of the system's, put back as it was when the test ends.
class SystemSetting {
 public:
  explicit SystemSetting(std::string file) : file_(std::move(file)) {
    readable_ = static_cast<bool>(std::ifstream(file_) >> before_);
  }
  SystemSetting(const SystemSetting&) = delete;
  SystemSetting& operator=(const SystemSetting&) = delete;
  ~SystemSetting() {
    if (changed_) std::ofstream(file_) << before_ << "\n";
  }
  bool readable() const { return readable_; }
  bool set(const std::string& value) {
    changed_ = true;
    std::ofstream(file_) << value << "\n";
    std::string now;
    return std::ifstream(file_) >> now && now == value;
  }

 private:
  std::string file_;
  std::string before_;
  bool readable_ = false;
  bool changed_ = false;
};

constexpr uid_t kNobody = 65534;

// The output's name leads through a sticky folder that everybody may write
// to, such as /tmp, where a link to the missing file appears just before it
// is created: another user's toggling of a link there. The system follows
// such a link only for its owner, or when the folder's owner owns it too
// (fs.protected_symlinks); so does the open, and otherwise creates nothing
// where the link leads.
TEST_F(PosixOpenTest, ALinkInASharedStickyFolderIsFollowedOnlyAsTheSystemWould) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  SystemSetting setting("/proc/sys/fs/protected_symlinks");
  if (!setting.readable()) GTEST_SKIP() << "no fs.protected_symlinks here";
  struct Case {
    const char* what;
    const char* protectedLinks;
    bool sticky;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", "1", true, 0, kNobody, false},
      {"another user's link, links not protected", "0", true, 0, kNobody, true},
      {"another user's link, the folder not sticky", "1", false, 0, kNobody, true},
      {"the link of the user who runs it", "1", true, kNobody, 0, true},
      {"the link of the folder's owner", "1", true, kNobody, kNobody, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setting.set(c.protectedLinks)) << c.what;
    TempDir temp;
    const fs::path shared = temp.path() / "shared";
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directory(shared);
    fs::create_directory(elsewhere);
    fs::permissions(shared, c.sticky ? fs::perms::all | fs::perms::sticky_bit : fs::perms::all);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    fs::create_symlink(shared / "theirs", path("out.txt"));
    bool appeared = false;
    hooks.beforeOpen = [&](const std::string& name, int flags) {
      if (appeared || fs::path(name).filename() != "theirs" || !isExclusiveCreate(flags)) return;
      appeared = true;
      fs::create_symlink(elsewhere / "created.txt", shared / "theirs");
      EXPECT_EQ(lchown((shared / "theirs").c_str(), c.linkOwner, c.linkOwner), 0);
    };
    EXPECT_EQ(openOutput("out.txt"), c.followed) << c.what;
    hooks = Hooks{};
    EXPECT_TRUE(appeared) << c.what;
    EXPECT_EQ(fs::exists(elsewhere / "created.txt"), c.followed) << c.what;
  }
}

// On a file system mounted nosymfollow the system follows no link; a link
// that appears there on the way to the missing file is not followed either.
TEST_F(PosixOpenTest, NoLinkIsFollowedOnANosymfollowMount) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The mount is made in a mount namespace of this test process's own, so it
  // is seen nowhere else and goes with the process.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  }
  const fs::path mounted = dir_ / "nosymfollow";
  fs::create_directory(mounted);
  if (mount("tidyline", mounted.c_str(), "tmpfs", MS_NOSYMFOLLOW, "size=64k") != 0) {
    GTEST_SKIP() << "no nosymfollow mounts here: " << std::strerror(errno);
  }
  writeFile("in.txt", "input");
  fs::create_symlink(mounted / "link", path("out.txt"));
  hooks.beforeOpen = [&](const std::string& name, int flags) {
    if (fs::path(name).filename() != "link" || !isExclusiveCreate(flags)) return;
    std::error_code ignored;
    fs::create_symlink(path("created.txt"), mounted / "link", ignored);
  };
  EXPECT_FALSE(openOutput("out.txt"));
  hooks = Hooks{};
  EXPECT_TRUE(fs::is_symlink(mounted / "link"));
  EXPECT_FALSE(exists("created.txt"));
  umount2(mounted.c_str(), MNT_DETACH);
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Whatever the open refuses, and at whichever step, it leaves no descriptor
// open.
TEST_F(PosixOpenTest, ARefusalLeavesNoDescriptorOpen) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
  struct Case {
    const char* what;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"a FIFO with no reader", [&] { ASSERT_EQ(mkfifo(path("out.txt").c_str(), 0666), 0); }},
      {"a folder", [&] { fs::create_directory(path("out.txt")); }},
      {"a read-only file",
       [&] {
         writeFile("out.txt", "kept");
         fs::permissions(path("out.txt"), fs::perms::owner_read);
       }},
      {"a link into a missing folder",
       [&] { fs::create_symlink("missing/target.txt", path("out.txt")); }},
      {"a loop of links", [&] { fs::create_symlink("out.txt", path("out.txt")); }},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    std::error_code ignored;
    fs::remove_all(path("out.txt"), ignored);
    c.setUp();
    const std::size_t before = openDescriptors();
    EXPECT_FALSE(openOutput("out.txt")) << c.what;
    EXPECT_EQ(openDescriptors(), before) << c.what;
  }
}

// Two names of one block device, the input's and the output's (links to the
// device, or two device files of it), are one file: the output is refused
// and the device keeps what it holds.
TEST_F(PosixOpenTest, OneBlockDeviceUnderTwoNamesIsTheInput) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  writeFile("disk", std::string(4096, 'd'));
  std::string device;
  if (FILE* losetup =
          popen(("losetup -f --show '" + path("disk") + "' 2>/dev/null").c_str(), "r")) {
    std::array<char, 64> line{};
    if (std::fgets(line.data(), line.size(), losetup)) device = line.data();
    pclose(losetup);
  }
  while (!device.empty() && device.back() == '\n') device.pop_back();
  if (device.empty()) GTEST_SKIP() << "no loop device to be had here";
  struct stat info {};
  ASSERT_EQ(stat(device.c_str(), &info), 0);
  fs::create_symlink(device, path("in.txt"));
  fs::create_symlink(device, path("out.txt"));
  ASSERT_EQ(mknod(path("twin.txt").c_str(), S_IFBLK | 0600, info.st_rdev), 0);
  const bool viaLinks = openOutput("out.txt");
  const bool viaTwin = openOutput("twin.txt");
  EXPECT_EQ(std::system(("losetup -d '" + device + "'").c_str()), 0);
  EXPECT_FALSE(viaLinks);
  EXPECT_FALSE(viaTwin);
  EXPECT_EQ(readFile("disk"), std::string(4096, 'd'));
}

}  // namespace
}  // namespace tidyline
