// The POSIX platform's opening of an output, on a real file system, with
// chosen system calls made to fail, to lie or to race: the watched calls'
// hooks (platform/testing/watched_calls.h), and the fault decorator for the
// platform's own calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/open_rules.h"
#include "platform/platform.h"
#include "platform/storage.h"
#include "platform/testing/faulty_platform.h"
#include "platform/testing/own_mounts-linux.h"
#include "platform/testing/real_files.h"
#include "platform/testing/watched_calls.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;
using tidyline::testing::Hooks;
using tidyline::testing::hooks;
using tidyline::testing::TempDir;

bool isExclusiveCreate(int flags) { return (flags & O_EXCL) != 0; }
bool isHold(int flags) { return (flags & O_PATH) == O_PATH; }
// The open for reading that shows an existing output to the rules.
bool isProbe(int flags) {
  return (flags & O_PATH) != O_PATH && (flags & O_ACCMODE) == O_RDONLY && (flags & O_NOFOLLOW) != 0;
}
bool isOpenOfWhatIsThere(int flags) {
  return (flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) == 0;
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
  // Whether an open's name is out.txt's: its path, or its own name in its
  // folder held open.
  bool isOutput(const std::string& name) const {
    return name == path("out.txt") || name == "out.txt";
  }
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

// What the open refuses, it leaves as it was; what it creates, it keeps,
// whatever fstat() or ftruncate() would say: nothing is emptied in a file
// known to be new, and nothing is ever removed again (a removal by name could
// hit another file, once a folder on the way has been swapped). A new file
// needs no description: where it may be made was judged before it was.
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
    platform.failMakeEmpty = c.failFtruncate;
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
      EXPECT_TRUE(exists("target.txt")) << c.what << ": the target it created stays";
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
// it was held, or replaced by another file. Under umask 222, every file the
// open creates is read-only, which is not held against a file it made with
// O_EXCL; a read-only file that was put there meanwhile is refused and
// kept. The open of what is there has no O_CREAT: a name removed before it
// is made again only by the exclusive create, as a new file.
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
      {"removed before it is shown to the rules", isProbe, false, true, ""},
      {"removed before the open of what is there", isOpenOfWhatIsThere, false, true, ""},
      {"replaced by a read-only file before it is shown to the rules", isProbe, true, false,
       "theirs"},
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
      if (changed || !isOutput(name) || !c.when(flags)) return;
      changed = true;
      fs::remove(path("out.txt"));
      if (c.putReadOnlyFile) {
        std::ofstream(path("out.txt"), std::ios::binary) << "theirs";
        fs::permissions(path("out.txt"), fs::perms::owner_read | fs::perms::group_read);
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
    if (!isOutput(name)) return;
    if (isExclusiveCreate(flags)) {
      ++rounds;
      writeFile("out.txt", "back");
    } else if (isHold(flags)) {
      fs::remove(path("out.txt"));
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
    // Every fstat() of the output tells what the view would.
    struct stat output {};
    ASSERT_EQ(stat(path("out.txt").c_str(), &output), 0);
    hooks.afterFstat = [&](int, struct stat& info) {
      if (info.st_dev != output.st_dev || info.st_ino != output.st_ino) return true;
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

// A loop device over a file of the test's own (its partitions too, when
// asked), attached with autoclear: detached when the test ends, however it
// ends (its mounts are in the test process's own namespace).
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& file, bool partitions = false) {
    std::string why;
    if (loop_.attach(file, false, why, partitions)) name_ = loop_.name();
  }

  explicit operator bool() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  tidyline::testing::AutoclearLoop loop_;
  std::string name_;
};

// Two names of one block device, the input's and the output's (links to the
// device, or two device files of it), are one file: the output is refused
// and the device keeps what it holds.
TEST_F(PosixOpenTest, OneBlockDeviceUnderTwoNamesIsTheInput) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  writeFile("disk", std::string(4096, 'd'));
  LoopDevice device(path("disk"));
  if (!device) GTEST_SKIP() << "no loop device to be had here";
  struct stat info {};
  ASSERT_EQ(stat(device.name().c_str(), &info), 0);
  fs::create_symlink(device.name(), path("in.txt"));
  fs::create_symlink(device.name(), path("out.txt"));
  ASSERT_EQ(mknod(path("twin.txt").c_str(), S_IFBLK | 0600, info.st_rdev), 0);
  EXPECT_FALSE(openOutput("out.txt"));
  EXPECT_FALSE(openOutput("twin.txt"));
  EXPECT_EQ(readFile("disk"), std::string(4096, 'd'));
}

// A disk image of `size` bytes with one partition, from its second sector
// to its end, in a DOS partition table.
std::string partitionedImage(std::size_t size) {
  std::string image(size, '\0');
  const auto sectors = static_cast<std::uint32_t>(size / 512 - 1);
  image[446 + 4] = '\x83';  // a Linux partition
  for (std::size_t i = 0; i < 4; ++i) {
    image[446 + 8 + i] = static_cast<char>(i == 0 ? 1 : 0);  // its first sector
    image[446 + 12 + i] = static_cast<char>((sectors >> (8 * i)) & 0xFFU);
  }
  image[510] = '\x55';
  image[511] = '\xAA';
  return image;
}

// A file system of the test's own, in a mount namespace of this test
// process's own, so that it is seen nowhere else and goes with the process.
bool mountOwnNamespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Storage is never an output, and nothing is made or written on storage
// the input is: a loop device's backing file is known by the numbers its
// driver holds, whatever its names now lead to or /sys shows; a device held
// by what can't be seen (a journal) is taken as the output's. A new output
// refused is never made.
TEST_F(PosixOpenTest, NeitherEndIsKeptInTheOther) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  writeFile("probe", std::string(4096, 'p'));
  if (!LoopDevice(path("probe"))) GTEST_SKIP() << "no loop device to be had here";
  ASSERT_TRUE(mountOwnNamespace()) << std::strerror(errno);
  const std::string image = partitionedImage(1 << 20);
  // Whether the system tells what keeps the bytes of this folder's files.
  struct stat folder {};
  ASSERT_EQ(stat(dir_.c_str(), &folder), 0);
  tidyline::DeviceMakeup makeup;
  const bool folderTold =
      systemPlatform().storage()->describeDevice(static_cast<std::uint64_t>(folder.st_dev), makeup);
  std::vector<std::unique_ptr<LoopDevice>> devices;
  auto loop = [&](const std::string& file, bool partitions = false) {
    const fs::path over = fs::path(file).is_absolute() ? fs::path(file) : fs::path(path(file));
    devices.push_back(std::make_unique<LoopDevice>(over, partitions));
    EXPECT_TRUE(*devices.back()) << file;
    return devices.back()->name();
  };
  auto run = [](const std::string& command) {
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  };
  auto mountIn = [&](const std::string& device, const char* type, const char* options) {
    fs::create_directory(path("mounted"));
    EXPECT_EQ(mount(device.c_str(), path("mounted").c_str(), type, 0, options), 0)
        << std::strerror(errno);
  };
  auto fileSystemIn = [&](const std::string& file) {
    if (!fs::exists(path(file))) writeFile(file, std::string(1 << 20, '\0'));
    run("mke2fs -q -F '" + path(file) + "' 1024");
    mountIn(loop(file), "ext2", nullptr);
  };
  // The input a file of the file system in "disk.img".
  auto inputInImage = [&] {
    fileSystemIn("disk.img");
    std::ofstream(path("mounted/in.txt")) << "inside\rimage\n";
    fs::remove(path("in.txt"));
    fs::create_symlink("mounted/in.txt", path("in.txt"));
  };
  // ext4 in "data.img" with its journal in "journal.img", mounted.
  auto journalElsewhere = [&] {
    writeFile("journal.img", std::string(4 << 20, '\0'));
    run("mke2fs -q -F -O journal_dev -b 1024 '" + path("journal.img") + "'");
    const std::string journal = loop("journal.img");
    writeFile("data.img", std::string(8 << 20, '\0'));
    run("mke2fs -q -F -t ext4 -b 1024 -J device=" + journal + " '" + path("data.img") + "'");
    mountIn(loop("data.img"), "ext4", "data=journal");
  };
  bool sysHidden = false;
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* kept;    // a file whose bytes must stay as they were, if any
    const char* absent;  // a file a refusal must not make, if any
    bool opened;
  };
  const Case cases[] = {
      {"the output a loop device over the input",
       [&] { fs::create_symlink(loop("in.txt"), path("out.txt")); }, "in.txt", nullptr, false},
      {"the input a loop device over the output's file",
       [&] {
         writeFile("out.txt", std::string(4096, 'i'));
         fs::remove(path("in.txt"));
         fs::create_symlink(loop("out.txt"), path("in.txt"));
       },
       "out.txt", nullptr, false},
      {"the output a loop device over another file",
       [&] {
         writeFile("other.img", image);
         fs::create_symlink(loop("other.img"), path("out.txt"));
       },
       "other.img", nullptr, false},
      {"the output the image of the input's file system",
       [&] {
         inputInImage();
         fs::create_symlink("disk.img", path("out.txt"));
       },
       "disk.img", nullptr, false},
      {"the output a second name of that image, its first name gone",
       [&] {
         inputInImage();
         fs::create_hard_link(path("disk.img"), path("keep.img"));
         fs::remove(path("disk.img"));
         fs::create_symlink("keep.img", path("out.txt"));
       },
       "keep.img", nullptr, false},
      {"the output a second name of that image, a decoy bound over its first",
       [&] {
         inputInImage();
         fs::create_hard_link(path("disk.img"), path("keep.img"));
         writeFile("decoy.img", std::string(1 << 20, '\0'));
         EXPECT_EQ(
             mount(path("decoy.img").c_str(), path("disk.img").c_str(), nullptr, MS_BIND, nullptr),
             0);
         fs::create_symlink("keep.img", path("out.txt"));
       },
       "keep.img", nullptr, false},
      {"the output that image, /sys hidden",
       [&] {
         inputInImage();
         fs::create_symlink("disk.img", path("out.txt"));
         sysHidden = mount("none", "/sys", "tmpfs", 0, nullptr) == 0;
         EXPECT_TRUE(sysHidden) << std::strerror(errno);
       },
       "disk.img", nullptr, false},
      {"the output the journal of the input's file system",
       [&] {
         journalElsewhere();
         std::ofstream(path("mounted/in.txt")) << "input";
         fs::remove(path("in.txt"));
         fs::create_symlink("mounted/in.txt", path("in.txt"));
         fs::create_symlink("journal.img", path("out.txt"));
       },
       "journal.img", nullptr, false},
      {"the input the journal, a new output on its file system",
       [&] {
         journalElsewhere();
         fs::remove(path("in.txt"));
         fs::create_symlink("journal.img", path("in.txt"));
         fs::create_symlink("mounted/out.txt", path("out.txt"));
       },
       "journal.img", "mounted/out.txt", false},
      {"the output a file of a file system in the input",
       [&] {
         writeFile("in.txt", std::string(1 << 20, '\0'));
         fileSystemIn("in.txt");
         std::ofstream(path("mounted/out.txt")) << "old copy";
         fs::create_symlink("mounted/out.txt", path("out.txt"));
       },
       "mounted/out.txt", nullptr, false},
      {"a new output in a file system in the input",
       [&] {
         writeFile("in.txt", std::string(1 << 20, '\0'));
         fileSystemIn("in.txt");
         fs::create_symlink("mounted/out.txt", path("out.txt"));
       },
       "in.txt", "mounted/out.txt", false},
      {"a new output in a file system in the input, its folder named through the mount",
       [&] {
         writeFile("in.txt", std::string(1 << 20, '\0'));
         fileSystemIn("in.txt");
         fs::create_directory_symlink("mounted", path("out.txt.d"));
         fs::create_symlink("out.txt.d/new.txt", path("out.txt"));
       },
       "in.txt", "mounted/new.txt", false},
      {"a new output in a loop device over a loop device over the input",
       [&] {
         writeFile("in.txt", std::string(1 << 20, '\0'));
         const std::string under = loop("in.txt");
         run("mke2fs -q -F " + under + " 1024");
         mountIn(loop(under), "ext2", nullptr);
         fs::create_symlink("mounted/out.txt", path("out.txt"));
       },
       "in.txt", "mounted/out.txt", false},
      {"a new output beside an image whose own file system is mounted",
       [&] {
         writeFile("in.txt", std::string(1 << 20, '\0'));
         fileSystemIn("in.txt");
       },
       "in.txt", nullptr, folderTold},
  };
  for (const Case& c : cases) {
    writeFile("in.txt", "input");
    c.setUp();
    const std::string before = c.kept ? readFile(c.kept) : "";
    EXPECT_EQ(openOutput("out.txt"), c.opened) << c.what;
    if (c.kept) {
      EXPECT_TRUE(readFile(c.kept) == before) << c.what << ": " << c.kept << " changed";
    }
    if (c.absent) {
      EXPECT_FALSE(exists(c.absent)) << c.what << ": " << c.absent << " made";
    }
    if (sysHidden) umount2("/sys", MNT_DETACH);
    sysHidden = false;
    umount2(path("mounted").c_str(), MNT_DETACH);
    umount2(path("disk.img").c_str(), MNT_DETACH);
    while (!devices.empty()) devices.pop_back();
    for (const char* name : {"in.txt", "out.txt", "out.txt.d", "other.img", "disk.img", "keep.img",
                             "decoy.img", "journal.img", "data.img", "mounted"}) {
      std::error_code ignored;
      fs::remove_all(path(name), ignored);
    }
  }
}

// A loop device is told by the numbers its driver holds; where its device
// can't be opened, by the name /sys gives, looked up; where neither tells,
// it is listed as not told: never left out, never taken as detached.
TEST_F(PosixOpenTest, LoopDevicesAreToldByTheirDriverOrNotAtAll) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  writeFile("image", std::string(4096, 'i'));
  LoopDevice device(path("image"));
  if (!device) GTEST_SKIP() << "no loop device to be had here";
  struct stat image {};
  struct stat node {};
  ASSERT_EQ(stat(path("image").c_str(), &image), 0);
  ASSERT_EQ(stat(device.name().c_str(), &node), 0);
  auto failOpens = [](std::string part, int error) {
    return [part = std::move(part), error](const std::string& name, int) {
      return name.find(part) != std::string::npos ? error : 0;
    };
  };
  enum class Told { yes, no, absent, noList };
  struct Case {
    const char* what;
    std::function<void()> fault;
    Told told;
  };
  const std::string& deviceName = device.name();
  const Case cases[] = {
      {"by its driver", [] {}, Told::yes},
      {"the list's read interrupted",
       [] {
         hooks.watching = true;
         hooks.interruptedReads = {0};
       },
       Told::yes},
      {"the device unopenable: by its name in /sys",
       [&] { hooks.openError = failOpens(deviceName, EACCES); }, Told::yes},
      {"neither the device nor its name in /sys readable",
       [&] {
         hooks.openError = [&](const std::string& name, int flags) {
           return failOpens(deviceName, EACCES)(name, flags) != 0 ||
                          failOpens("backing_file", EACCES)(name, flags) != 0
                      ? EACCES
                      : 0;
         };
       },
       Told::no},
      // Only /sys itself showing the device with nothing attached is
      // detached; a name missing from it is not.
      {"the device unopenable, no name in /sys",
       [&] {
         hooks.openError = [&](const std::string& name, int flags) {
           if (failOpens(deviceName, EACCES)(name, flags) != 0) return EACCES;
           return failOpens("backing_file", ENOENT)(name, flags);
         };
       },
       Told::no},
      {"the driver says nothing is attached",
       [] { hooks.ioctlError = [](unsigned long) { return ENXIO; }; }, Told::absent},
      {"the driver fails otherwise", [] { hooks.ioctlError = [](unsigned long) { return EIO; }; },
       Told::no},
      {"the list unreadable", [&] { hooks.openError = failOpens("/proc/partitions", EACCES); },
       Told::noList},
  };
  for (const Case& c : cases) {
    hooks = Hooks{};
    c.fault();
    std::vector<tidyline::LoopDevice> loops;
    const bool listed = systemPlatform().storage()->listLoopDevices(loops);
    hooks = Hooks{};
    ASSERT_EQ(listed, c.told != Told::noList) << c.what;
    auto found = std::find_if(loops.begin(), loops.end(), [&](const tidyline::LoopDevice& loop) {
      return loop.device == static_cast<std::uint64_t>(node.st_rdev);
    });
    if (c.told == Told::absent || c.told == Told::noList) {
      EXPECT_TRUE(found == loops.end()) << c.what;
      continue;
    }
    ASSERT_TRUE(found != loops.end()) << c.what;
    EXPECT_EQ(found->told, c.told == Told::yes) << c.what;
    if (c.told == Told::yes) {
      EXPECT_EQ(found->backing.type, FileIdentity::Type::regular) << c.what;
      EXPECT_EQ(found->backing.volume, static_cast<std::uint64_t>(image.st_dev)) << c.what;
      EXPECT_EQ(found->backing.fileNumber, static_cast<std::uint64_t>(image.st_ino)) << c.what;
    }
  }
  // Where only /sys tells, a file it names as deleted is not told, though a
  // second name of it may be where the output goes.
  fs::create_hard_link(path("image"), path("kept"));
  fs::remove(path("image"));
  writeFile("image (deleted)", "a decoy, of the very name /sys gives");
  hooks.openError = failOpens(deviceName, EACCES);
  std::vector<tidyline::LoopDevice> loops;
  const bool listed = systemPlatform().storage()->listLoopDevices(loops);
  hooks = Hooks{};
  ASSERT_TRUE(listed);
  auto found = std::find_if(loops.begin(), loops.end(), [&](const tidyline::LoopDevice& loop) {
    return loop.device == static_cast<std::uint64_t>(node.st_rdev);
  });
  ASSERT_TRUE(found != loops.end());
  EXPECT_FALSE(found->told) << "a name marked deleted";
}

// A partition of a loop device keeps its bytes in the device's backing
// file: over the input, it is the input.
TEST_F(PosixOpenTest, APartitionOfALoopDeviceOverTheInputIsTheInput) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  writeFile("in.txt", partitionedImage(1 << 20));
  LoopDevice device(path("in.txt"), true);
  if (!device) GTEST_SKIP() << "no loop device to be had here";
  const std::string partition = device.name() + "p1";
  struct stat info {};
  if (stat(partition.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
    GTEST_SKIP() << "this system makes no partitions of loop devices";
  }
  fs::create_symlink(partition, path("out.txt"));
  EXPECT_FALSE(openOutput("out.txt"));
}

// A FIFO or a device reached under both names is the input: the output's
// open would otherwise take what the run itself holds open.
TEST_F(PosixOpenTest, AFifoOrDeviceUnderBothNamesIsTheInput) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  // A writer of the test's own, so that the input's open does not wait.
  const int writer = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  for (const std::string& target : {path("fifo"), std::string("/dev/null")}) {
    fs::remove(path("in.txt"));
    fs::remove(path("out.txt"));
    fs::create_symlink(target, path("in.txt"));
    fs::create_symlink(target, path("out.txt"));
    EXPECT_FALSE(openOutput("out.txt")) << target;
  }
  ::close(writer);
}

// Links to a missing file, followed by hand, go where the system's own
// open would go: a target of one character, and one directly under "/".
TEST_F(PosixOpenTest, TargetsOfEveryLength) {
  struct Case {
    const char* what;
    std::string target;
    std::string created;
    bool needsRoot;
  };
  const std::string underRoot = (fs::path("/") / dir_.filename()).string() + ".txt";
  const Case cases[] = {
      {"one character", "x", path("x"), false},
      {"a file directly under /", underRoot, underRoot, true},
  };
  // Under qemu-user, a name under / may be sent into the emulated system's
  // own root (QEMU_LD_PREFIX), and the names the test and the open use may
  // then reach different files: only the system itself can judge that row.
  const bool rootIsTheSystems = std::getenv("QEMU_LD_PREFIX") == nullptr;
  for (const Case& c : cases) {
    if (c.needsRoot && (geteuid() != 0 || !rootIsTheSystems)) continue;
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    fs::create_symlink(c.target, path("out.txt"));
    EXPECT_TRUE(openOutput("out.txt")) << c.what;
    EXPECT_TRUE(fs::is_regular_file(c.created)) << c.what;
    fs::remove(c.created);
  }
}

// A chain of as many links as the system follows, which gains one more
// while it is walked: the open follows no more links than the system does.
TEST_F(PosixOpenTest, AChainThatGrowsPastTheLimitWhileWalked) {
  TempDir chain;
  constexpr int kLinks = 40;  // out.txt is the first
  for (int i = 1; i < kLinks; ++i) {
    const std::string target = i + 1 == kLinks ? "missing.txt" : "link" + std::to_string(i + 1);
    fs::create_symlink(target, chain.path() / ("link" + std::to_string(i)));
  }
  writeFile("in.txt", "input");
  fs::create_symlink(chain.path() / "link1", path("out.txt"));
  bool grown = false;
  hooks.beforeOpen = [&](const std::string& name, int flags) {
    if (grown || fs::path(name).filename() != "missing.txt" || !isExclusiveCreate(flags)) return;
    grown = true;
    fs::create_symlink("further.txt", chain.path() / "missing.txt");
  };
  EXPECT_FALSE(openOutput("out.txt"));
  hooks = Hooks{};
  EXPECT_TRUE(grown);
  EXPECT_FALSE(fs::exists(chain.path() / "further.txt"));
}

// Where fs.protected_symlinks applies, the open follows links as the
// system's own open does, which is the judge of each case (a twin of the
// link, of the same owner in the same folder, opened plainly): a link that
// ends the target's path in a sticky folder others may write to is followed
// only for its owner or the folder's, a link inside the path (a folder on
// the way) anyway, and every link with the setting off. A link that appears
// just before the missing file is created, as another user toggling one in
// /tmp would make it, is judged as one that was there; where it is not
// followed, nothing is created where it leads.
TEST_F(PosixOpenTest, LinksInStickyFoldersAreFollowedWhereTheSystemFollowsThem) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  SystemSetting setting("/proc/sys/fs/protected_symlinks");
  if (!setting.readable()) GTEST_SKIP() << "no fs.protected_symlinks here";
  const fs::perms sticky = fs::perms::sticky_bit;
  const fs::perms all = fs::perms::all;
  const fs::perms notOthersWrite = all & ~fs::perms::others_write;
  const fs::perms onlyOwnerWrites = notOthersWrite & ~fs::perms::group_write;
  struct Case {
    const char* what;
    const char* protectedLinks;
    fs::perms folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool linkInsideThePath;
    bool appearsLate;
  };
  const Case cases[] = {
      {"another user's last link, sticky, writable by all", "1", all | sticky, 0, kNobody, false,
       false},
      {"another user's last link appearing late", "1", all | sticky, 0, kNobody, false, true},
      {"another user's link appearing late, links not protected", "0", all | sticky, 0, kNobody,
       false, true},
      {"another user's link appearing late, the folder not sticky", "1", all, 0, kNobody, false,
       true},
      {"the link of the user who runs it, appearing late", "1", all | sticky, kNobody, 0, false,
       true},
      {"the link of the folder's owner, appearing late", "1", all | sticky, kNobody, kNobody, false,
       true},
      {"the last link, sticky, writable by the group", "1", notOthersWrite | sticky, 0, kNobody,
       false, false},
      {"the last link, sticky, writable by its owner", "1", onlyOwnerWrites | sticky, 0, kNobody,
       false, false},
      {"a folder link on the way, sticky, writable by all", "1", all | sticky, 0, kNobody, true,
       false},
      {"a folder link on the way, sticky, writable by the group", "1", notOthersWrite | sticky, 0,
       kNobody, true, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setting.set(c.protectedLinks)) << c.what;
    TempDir temp;
    const fs::path shared = temp.path() / "shared";
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directory(shared);
    fs::create_directory(elsewhere);
    fs::permissions(shared, c.folderMode);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    // The links: one to a folder, one to a missing file, each with a twin
    // for the system's own open to judge. A link appearing late is made by
    // the hook, just before the file is created where it would lead.
    auto link = [&](const fs::path& to, const fs::path& at) {
      fs::create_symlink(to, at);
      EXPECT_EQ(lchown(at.c_str(), c.linkOwner, c.linkOwner), 0) << c.what;
    };
    for (const char* twin : {"", "-twin"}) {
      link(elsewhere, shared / (std::string("dl") + twin));
      if (*twin != '\0' || !c.appearsLate) {
        link(elsewhere / (std::string("new") + twin + ".txt"),
             shared / (std::string("theirs") + twin));
      }
    }
    const fs::path target = c.linkInsideThePath ? shared / "dl" / "new.txt" : shared / "theirs";
    const fs::path twin =
        c.linkInsideThePath ? shared / "dl-twin" / "new-twin.txt" : shared / "theirs-twin";
    const int plain = ::open(twin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    const bool systemFollows = plain >= 0;
    if (plain >= 0) ::close(plain);
    writeFile("in.txt", "input");
    fs::remove(path("out.txt"));
    fs::create_symlink(target, path("out.txt"));
    bool appeared = !c.appearsLate;
    hooks.beforeOpen = [&](const std::string& name, int flags) {
      if (appeared || fs::path(name).filename() != "theirs" || !isExclusiveCreate(flags)) return;
      appeared = true;
      link(elsewhere / "new.txt", shared / "theirs");
    };
    EXPECT_EQ(openOutput("out.txt"), systemFollows) << c.what;
    hooks = Hooks{};
    EXPECT_TRUE(appeared) << c.what;
    EXPECT_EQ(fs::exists(elsewhere / "new.txt"), systemFollows) << c.what;
  }
}

// A setting that can't be read counts as on: the open never follows a link
// the system might refuse to follow.
TEST_F(PosixOpenTest, AnUnreadableLinkSettingCountsAsOn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  SystemSetting setting("/proc/sys/fs/protected_symlinks");
  if (!setting.readable()) GTEST_SKIP() << "no fs.protected_symlinks here";
  ASSERT_TRUE(setting.set("0"));
  ASSERT_TRUE(mountOwnNamespace()) << std::strerror(errno);
  writeFile("hidden", "");
  ASSERT_EQ(
      mount(path("hidden").c_str(), "/proc/sys/fs/protected_symlinks", nullptr, MS_BIND, nullptr),
      0)
      << std::strerror(errno);
  TempDir temp;
  const fs::path shared = temp.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  writeFile("in.txt", "input");
  fs::create_symlink(shared / "theirs", path("out.txt"));
  hooks.beforeOpen = [&](const std::string& name, int flags) {
    if (fs::path(name).filename() != "theirs" || !isExclusiveCreate(flags)) return;
    std::error_code ignored;
    fs::create_symlink(temp.path() / "created.txt", shared / "theirs", ignored);
    EXPECT_EQ(lchown((shared / "theirs").c_str(), kNobody, kNobody), 0);
  };
  const bool opened = openOutput("out.txt");
  hooks = Hooks{};
  umount2("/proc/sys/fs/protected_symlinks", MNT_DETACH);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(fs::exists(temp.path() / "created.txt"));
}

// What another program does with a byte range of the file, as fcntl() does
// it: `length` 0 reaches to the last byte a file could have.
bool lockRange(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The lock for writing belongs to one open of the file: a second open meets
// it, even in the same process, and keeps meeting it when some other
// descriptor of the file is closed (as a process's lock would not); it goes
// with the handle that took it. It covers no data: another program's locks
// on the file's bytes never meet it, and its reads and writes go on; only a
// lock on the whole file, to its last possible byte, does.
TEST_F(PosixOpenTest, TheLockForWritingIsHeldByOneOpenAndCoversNoData) {
  writeFile("out.txt", "data");
  Platform& platform = systemPlatform();
  bool created = false;
  auto open = [&] { return platform.openFile(path("out.txt").c_str(), Access::write, created); };
  const int other = ::open(path("out.txt").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(lockRange(other, F_WRLCK, 0, off_t{1} << 40)) << std::strerror(errno);

  const Handle first = open();
  const Handle second = open();
  const Handle third = open();
  ASSERT_NE(first, kNoHandle);
  ASSERT_NE(second, kNoHandle);
  ASSERT_NE(third, kNoHandle);
  EXPECT_EQ(platform.lockForWriting(first), WriteLock::taken) << "beside a lock on the data";
  EXPECT_EQ(platform.lockForWriting(first), WriteLock::taken) << "taken again by its holder";
  EXPECT_EQ(platform.lockForWriting(second), WriteLock::heldElsewhere);
  platform.close(second);
  EXPECT_EQ(platform.lockForWriting(third), WriteLock::heldElsewhere)
      << "still held once another descriptor is closed";
  EXPECT_EQ(platform.write(third, "D", 1), 1) << "the data is written as before";
  std::array<char, 4> seen{};
  EXPECT_EQ(pread(other, seen.data(), seen.size(), 0), 4) << "and read by others";
  EXPECT_EQ(std::string(seen.data(), seen.size()), "Data");
  platform.close(first);
  EXPECT_EQ(platform.lockForWriting(third), WriteLock::taken) << "released with its handle";
  platform.close(third);
  EXPECT_EQ(readFile("out.txt"), "Data");

  ASSERT_TRUE(lockRange(other, F_UNLCK, 0, 0));
  ASSERT_TRUE(lockRange(other, F_RDLCK, 0, 0));
  const Handle fourth = open();
  ASSERT_NE(fourth, kNoHandle);
  EXPECT_EQ(platform.lockForWriting(fourth), WriteLock::heldElsewhere) << "a whole-file lock";
  platform.close(fourth);
  close(other);
}

// A test killed before it removed its folder leaves it; the next folder
// made removes it, and only folders of processes that have gone.
TEST(TempDirLeftovers, AreRemovedOnlyWhenTheirProcessHasGone) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const fs::path temp = fs::temp_directory_path();
  const fs::path gone = temp / ("tidyline-" + std::to_string(child) + "-left");
  const fs::path running = temp / ("tidyline-" + std::to_string(getpid()) + "-running");
  fs::create_directories(gone / "inside");
  fs::create_directories(running);
  { TempDir next; }
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(running));
  fs::remove_all(running);
}

}  // namespace
}  // namespace tidyline
