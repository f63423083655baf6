// The whole program, run as a process, beside storage: loop devices over
// images, as containers, sandboxes and other users see the machine. Each
// set-up is made in a mount namespace of the test's own, with loop devices
// that the kernel detaches once the test has gone (however it ends), so
// nothing of it is seen elsewhere or stays behind.
// What each shows: ordinary runs convert whatever the machine hides from
// them; a file that a loop device keeps its bytes in is never an output;
// nothing is made inside the input's storage; a refused run makes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/own_mounts-linux.h"
#include "tests/support/held_run-linux.h"
#include "tests/support/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::AutoclearLoop;
using tidyline::testing::Child;
using tidyline::testing::inOwnMounts;
using tidyline::testing::kDone;
using tidyline::testing::kMixed;
using tidyline::testing::kMixedConverted;
using tidyline::testing::kPrompt;
using tidyline::testing::makeExt4;
using tidyline::testing::OwnMounts;
using tidyline::testing::readFile;
using tidyline::testing::ScratchFolder;
using tidyline::testing::writeFile;
using Result = tidyline::testing::ChildResult;
using Prefix = std::vector<std::string>;

constexpr uid_t kNobody = 65534;
const Prefix kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
constexpr int kImageMegabytes = 4;

std::string lastError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Mounts a fresh tmpfs at `where`, made when missing; why not, if it can't.
std::string mountTmpfs(const fs::path& where) {
  fs::create_directories(where);
  return mount("tmpfs", where.c_str(), "tmpfs", 0, "size=16m") == 0
             ? ""
             : lastError("can't mount a tmpfs at " + where.string());
}

// An overlay at `merged` over the folder `lower` of the disk, its upper
// layer `upper` (made here) and its work folder on a tmpfs at `layers`.
std::string mountOverlay(const fs::path& lower, const fs::path& layers, const fs::path& merged) {
  if (std::string why = mountTmpfs(layers); !why.empty()) return why;
  fs::create_directories(layers / "upper");
  fs::create_directories(layers / "work");
  fs::create_directories(merged);
  const std::string options = "lowerdir=" + lower.string() +
                              ",upperdir=" + (layers / "upper").string() +
                              ",workdir=" + (layers / "work").string();
  return mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) == 0
             ? ""
             : lastError("can't mount an overlay");
}

// An ext4 image at `image`, attached read-write to a loop device (with
// autoclear) and mounted at `at`, as a disk image in use is.
std::string mountImage(const fs::path& image, const fs::path& at) {
  fs::create_directories(image.parent_path());
  if (std::string why = makeExt4(image, kImageMegabytes); !why.empty()) return why;
  AutoclearLoop loop;
  std::string why;
  if (!loop.attach(image, false, why)) return why;
  fs::create_directories(at);
  // Errors of a file system whose image is spoiled under it (a fault under
  // test) make it read-only, nothing worse.
  return mount(loop.name().c_str(), at.c_str(), "ext4", 0, "errors=remount-ro") == 0
             ? ""
             : lastError("can't mount ext4 from " + loop.name());
}

// /dev as a container has it: a tmpfs with the usual character devices,
// and no loop devices.
std::string devWithoutLoops(const fs::path& staging) {
  if (std::string why = mountTmpfs(staging); !why.empty()) return why;
  for (const char* name : {"null", "zero", "full", "random", "urandom", "tty"}) {
    const fs::path node = fs::path("/dev") / name;
    writeFile(staging / name, "");
    if (mount(node.c_str(), (staging / name).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return lastError("can't show " + node.string());
    }
  }
  return mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) == 0
             ? ""
             : lastError("can't put a tmpfs over /dev");
}

// /sys hidden under an empty tmpfs.
std::string sysHidden() {
  return mount("tmpfs", "/sys", "tmpfs", 0, "size=4k") == 0 ? "" : lastError("can't hide /sys");
}

// /sys read-only, as containers get it.
std::string sysReadOnly() {
  return mount(nullptr, "/sys", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0
             ? ""
             : lastError("can't make /sys read-only");
}

void chownAll(const fs::path& folder, uid_t owner) {
  EXPECT_EQ(lchown(folder.c_str(), owner, owner), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_EQ(lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
  }
}

// The ways an ordinary run names its file, each with files of its own.
struct Way {
  const char* what;
  std::string file;  // the input, relative to its place
  std::string copy;  // the output, relative to its place
  bool absolute;     // typed as an absolute path, from "/"
  bool existing;     // the output is there before the run
};
const Way kWays[] = {
    {"a new output", "new.txt", "new (tidyline).txt", false, false},
    {"an existing output", "old.txt", "old (tidyline).txt", false, true},
    {"a folder path", "sub/part.txt", "sub/part (tidyline).txt", false, false},
    {"an absolute path", "abs.txt", "abs (tidyline).txt", true, false},
};

// Writes each way's input, and its output where it exists, in `folder`:
// a place itself, or the lower layer of an overlay before it is mounted.
void writeInputs(const fs::path& folder) {
  fs::create_directories(folder / "sub");
  for (const Way& way : kWays) {
    writeFile(folder / way.file, kMixed);
    if (way.existing) writeFile(folder / way.copy, "stale\n");
  }
}

// Every way converts in `place` (its inputs written there), run through
// `prefix`.
void expectOrdinaryRunsConvert(const fs::path& place, const std::string& where,
                               const Prefix& prefix = {}) {
  for (const Way& way : kWays) {
    const std::string typed = way.absolute ? (place / way.file).string() : way.file;
    ASSERT_LE(typed.size(), 60u) << "a typed name longer than the program takes: " << typed;
    const std::string shown = way.absolute ? (place / way.copy).string() : way.copy;
    const Result r = Child(way.absolute ? fs::path("/") : place, {}, prefix).finish(typed + "\n");
    EXPECT_EQ(r.status, 0) << where << ", " << way.what;
    EXPECT_EQ(r.out, kPrompt + kDone + shown) << where << ", " << way.what;
    const std::string copy = readFile(place / way.copy);
    EXPECT_TRUE(copy == kMixedConverted)
        << where << ", " << way.what << ": a copy of " << copy.size() << " bytes, not the "
        << kMixedConverted.size() << " of the conversion";
  }
}

// A run in `dir` typing `typed`, whose output `copy` leads to the file
// `image` of a mounted file system: refused, and the image unchanged.
void expectImageRefused(const fs::path& dir, const std::string& typed, const std::string& copy,
                        const fs::path& image, const std::string& where,
                        const Prefix& prefix = {}) {
  const std::string before = readFile(image);
  ASSERT_FALSE(before.empty()) << where;
  const Result r = Child(dir, {}, prefix).finish(typed + "\n");
  EXPECT_EQ(r.status, 1) << where;
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open " + copy + " ***") << where;
  const std::string after = readFile(image);
  EXPECT_TRUE(after == before) << where << ": the image of " << before.size() << " bytes now holds "
                               << after.size() << " bytes";
}

// The mounted image, reached from `dir` through a link named as the
// output of "image.txt".
void expectLinkedImageRefused(const fs::path& dir, const fs::path& image, const std::string& where,
                              const Prefix& prefix = {}) {
  writeFile(dir / "image.txt", kMixed);
  fs::create_symlink(image, dir / "image (tidyline).txt");
  expectImageRefused(dir, "image.txt", "image (tidyline).txt", image, where + ", through a link",
                     prefix);
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounts and loop devices need root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
    // Typed whole, with nothing cut at a '.' before the file's own name.
    const std::string path = scratch_.path().string();
    if (path.find('.') != std::string::npos || path.size() > kLongestScratchPath) {
      GTEST_SKIP() << "the scratch folder's path can't be typed as a name's folder: " << path;
    }
  }
  static constexpr std::size_t kLongestScratchPath = 40;
  fs::path at(const std::string& name) const { return scratch_.path() / name; }

  // The places of ordinary runs: a folder of the disk, a tmpfs and an
  // overlay (its lower layer on the disk), each with every way's inputs.
  std::string makePlaces() const {
    fs::create_directories(at("disk"));
    writeInputs(at("disk"));
    if (std::string why = mountTmpfs(at("tmp")); !why.empty()) return why;
    writeInputs(at("tmp"));
    writeInputs(at("lower"));
    return mountOverlay(at("lower"), at("layers"), at("ovl"));
  }
  void expectOrdinaryRunsConvertEverywhere(const std::string& setting) const {
    expectOrdinaryRunsConvert(at("disk"), setting + ", on the disk");
    expectOrdinaryRunsConvert(at("tmp"), setting + ", on a tmpfs");
    expectOrdinaryRunsConvert(at("ovl"), setting + ", on an overlay");
  }
  // An image in use, at disk/"vol (tidyline).txt", mounted at "mnt".
  fs::path image() const { return at("disk") / "vol (tidyline).txt"; }
  std::string mountTheImage() const { return mountImage(image(), at("mnt")); }
  // The image named as the output: by its own name, and through a link
  // from the tmpfs.
  void expectTheImageRefused(const std::string& setting) const {
    writeFile(at("disk") / "vol.txt", kMixed);
    expectImageRefused(at("disk"), "vol.txt", "vol (tidyline).txt", image(), setting);
    expectLinkedImageRefused(at("tmp"), image(), setting);
  }

  ScratchFolder scratch_;
};

// A program built with AddressSanitizer reads /proc as it starts, and its
// leak checker can't work under a tracer: those runs show the sanitizer,
// not the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A container: /sys an empty tmpfs and /dev without loop nodes, while a
// read-write loop device keeps a mounted image's bytes.
TEST_F(StorageTest, AContainerWithSysHiddenAndNoLoopNodes) {
  inOwnMounts([&] {
    std::string why = mountTheImage();
    if (why.empty()) why = makePlaces();
    if (why.empty()) why = devWithoutLoops(at("dev"));
    if (why.empty()) why = sysHidden();
    if (!why.empty()) return why;
    EXPECT_FALSE(fs::exists("/dev/loop0"));
    expectOrdinaryRunsConvertEverywhere("in a container");
    expectTheImageRefused("in a container");
    return std::string();
  });
}

// A chroot or a build sandbox: no /proc.
TEST_F(StorageTest, NoProc) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's runtime needs /proc";
  inOwnMounts([&] {
    std::string why = mountTheImage();
    if (why.empty()) why = makePlaces();
    if (why.empty()) why = mountTmpfs("/proc");
    if (!why.empty()) return why;
    EXPECT_FALSE(fs::exists("/proc/self"));
    expectOrdinaryRunsConvertEverywhere("without /proc");
    expectTheImageRefused("without /proc");
    return std::string();
  });
}

// A container on a host with a read-only loop device (as a snap's) over an
// image the container can't see where /sys says it is: /sys read-only, /dev
// without loop nodes. The image is reached through another view of its
// folder.
TEST_F(StorageTest, AContainerBesideAnUnseenReadOnlyLoop) {
  inOwnMounts([&] {
    const fs::path snap = at("hidden") / "snap (tidyline).txt";
    fs::create_directories(at("hidden"));
    fs::create_directories(at("seen"));
    writeFile(snap, std::string(std::size_t{1} << 20, 's'));
    AutoclearLoop loop;
    std::string why;
    if (!loop.attach(snap, true, why)) return why;
    if (mount(at("hidden").c_str(), at("seen").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return lastError("can't bind a folder");
    }
    why = mountTmpfs(at("hidden"));
    if (why.empty()) why = makePlaces();
    if (why.empty()) why = devWithoutLoops(at("dev"));
    if (why.empty()) why = sysReadOnly();
    if (!why.empty()) return why;
    EXPECT_FALSE(fs::exists(snap));
    expectOrdinaryRunsConvertEverywhere("beside an unseen read-only loop");
    writeFile(at("seen") / "snap.txt", kMixed);
    expectImageRefused(at("seen"), "snap.txt", "snap (tidyline).txt", at("seen") / snap.filename(),
                       "the read-only loop's image");
    return std::string();
  });
}

// A user without root, while root's loop device keeps a mounted image
// whose file has since been deleted.
// Whether another user may run the program where it was built: not from
// a clone in a home only its owner may enter (root's 0700 home).
bool nobodyMayRunTheProgram() {
  const std::string test =
      "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
      "test -x '" +
      tidyline::testing::tidylineBinary() + "'";
  return std::system(test.c_str()) == 0;
}

TEST_F(StorageTest, AUserBesideALoopOverADeletedFile) {
  if (!nobodyMayRunTheProgram()) GTEST_SKIP() << "another user can't reach the program here";
  inOwnMounts([&] {
    std::string why = mountImage(at("gone.img"), at("mnt"));
    if (why.empty()) why = mountTmpfs(at("tmp"));
    if (!why.empty()) return why;
    fs::remove(at("gone.img"));
    for (const char* place : {"user", "tmp"}) {
      writeInputs(at(place));
      chownAll(at(place), kNobody);
      expectOrdinaryRunsConvert(at(place), std::string("as a user, in ") + place, kAsNobody);
    }
    return std::string();
  });
}

// A user's own namespaces (unshare -Urm), /sys hidden there: the user's
// image, mounted by root, is never the user's output; the user's ordinary
// runs convert.
TEST_F(StorageTest, AUserNamespaceWithSysHidden) {
  if (!nobodyMayRunTheProgram()) GTEST_SKIP() << "another user can't reach the program here";
  inOwnMounts([&] {
    Prefix prefix = kAsNobody;
    for (const char* part : {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                             "mount -t tmpfs none /sys && exec \"$0\" \"$@\""}) {
      prefix.emplace_back(part);
    }
    std::string probe;
    for (const std::string& part : prefix) probe += "'" + part + "' ";
    if (std::system((probe + "/bin/true >/dev/null 2>&1").c_str()) != 0) {
      return std::string("no user namespace for an ordinary user here");
    }
    const fs::path own = at("own");
    fs::create_directories(own);
    std::string why = mountImage(own / "vol (tidyline).txt", at("mnt"));
    if (!why.empty()) return why;
    writeInputs(own);
    writeFile(own / "vol.txt", kMixed);
    chownAll(own, kNobody);
    expectImageRefused(own, "vol.txt", "vol (tidyline).txt", own / "vol (tidyline).txt",
                       "a user namespace", prefix);
    expectOrdinaryRunsConvert(own, "a user namespace", prefix);
    return std::string();
  });
}

// Mounts `from` again at `over`: the same file system, seen there too.
bool bind(const fs::path& from, const fs::path& over) {
  return mount(from.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// The names under `folder`, every level.
std::vector<std::string> everyName(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes what is in `folder` (every level) but not named in `names`.
void removeAllBut(const fs::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : everyName(folder)) {
    if (!std::binary_search(names.begin(), names.end(), name)) fs::remove_all(folder / name);
  }
}

// The input is an image in use; its file system is mounted over the
// output's folder "o" while the run is held after one of its openings,
// after each in turn: nothing is ever made inside the image. The run either
// finishes its copy where it was (mounted too late to matter), or refuses.
// The input's name leads to the image both before and after: through
// "o/x.d/.." to "o", and through "o/.." out of it, a folder "x.d" being on
// both sides of the mount.
TEST_F(StorageTest, AMountOverTheOutputsFolderMidRunMakesNothingInTheImage) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's leak checker can't run under a tracer";
  inOwnMounts([&] {
    const fs::path dir = at("d");
    fs::create_directories(dir / "o" / "x.d");
    if (std::string why = mountImage(dir / "in.img", at("mnt")); !why.empty()) return why;
    fs::create_directories(at("mnt") / "x.d");
    const std::vector<std::string> inImage = everyName(at("mnt"));
    const fs::path copy = dir / "o" / "x (tidyline).txt";
    // Bounded: a run opens some tens of files.
    constexpr int kMostOpenings = 500;
    int n = 1;
    for (bool held = true; held && n < kMostOpenings; ++n) {
      writeFile(copy, "stale\n");
      const std::string converted =
          tidyline::testing::referenceConversion(readFile(dir / "in.img"));
      bool mounted = false;
      const tidyline::testing::HeldRun run = tidyline::testing::runHeldAfterOpen(
          dir, "o/x.d/../../in.img\n", n, [&] { mounted = bind(at("mnt"), dir / "o"); });
      if (!run.traced) return std::string("no process can be traced here");
      held = run.held;
      EXPECT_EQ(mounted, held) << "held after opening " << n;
      EXPECT_EQ(everyName(at("mnt")), inImage) << "held after opening " << n;
      removeAllBut(at("mnt"), inImage);  // so that each hold is judged alone
      if (mounted) {
        EXPECT_EQ(umount((dir / "o").c_str()), 0) << std::strerror(errno);
      }
      if (run.result.status == 0) {
        EXPECT_EQ(run.result.out, kPrompt + kDone + "o/x (tidyline).txt") << n;
        EXPECT_TRUE(readFile(copy) == converted) << "held after opening " << n;
      } else {
        EXPECT_EQ(run.result.status, 1) << "held after opening " << n;
        EXPECT_EQ(run.result.out, kPrompt + "*** Couldn't open o/x (tidyline).txt ***") << n;
        EXPECT_EQ(readFile(copy), "stale\n") << "held after opening " << n;
      }
    }
    EXPECT_GT(n, 3) << "the runs were held";
    return std::string();
  });
}

// A refused run makes nothing: not its missing input, not a copy of a
// read-only output in an overlay's upper layer.
TEST_F(StorageTest, ARefusedRunMakesNothing) {
  inOwnMounts([&] {
    const fs::path disk = at("disk");
    fs::create_directories(disk / "folder (tidyline).txt");
    writeFile(disk / "readonly (tidyline).txt", "keep\n");
    fs::permissions(disk / "readonly (tidyline).txt", fs::perms::owner_read);
    const fs::path lower = at("lower");
    fs::create_directories(lower);
    writeFile(lower / "lower.txt", kMixed);
    writeFile(lower / "lower (tidyline).txt", "keep\n");
    fs::permissions(lower / "lower (tidyline).txt", fs::perms::owner_read);
    if (std::string why = mountOverlay(lower, at("layers"), at("ovl")); !why.empty()) return why;
    struct Case {
      const char* what;
      fs::path dir;
      const char* name;  // before ".txt"
    };
    const Case cases[] = {
        {"the copy's name a folder, the input missing", disk, "folder"},
        {"the copy's name a read-only file, the input missing", disk, "readonly"},
        {"a read-only copy in an overlay's lower layer", at("ovl"), "lower"},
    };
    for (const Case& c : cases) {
      const std::vector<std::string> before = everyName(c.dir);
      const std::string copy = std::string(c.name) + " (tidyline).txt";
      const Result r = Child(c.dir, {}).finish(std::string(c.name) + ".txt\n");
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.out, kPrompt + "*** Couldn't open " + copy + " ***") << c.what;
      EXPECT_EQ(everyName(c.dir), before) << c.what;
      EXPECT_EQ(everyName(at("layers") / "upper"), std::vector<std::string>()) << c.what;
      if (!fs::is_directory(c.dir / copy)) {
        EXPECT_EQ(readFile(c.dir / copy), "keep\n") << c.what;
      }
    }
    return std::string();
  });
}

// Whether the loop device `name` is still attached to the file `image`.
bool attachedTo(const std::string& name, const fs::path& image) {
  struct stat file {};
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || stat(image.c_str(), &file) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  loop_info64 info{};
  const bool attached = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  close(fd);
  return attached && info.lo_inode == file.st_ino && info.lo_device == file.st_dev;
}

// The set-up of a test stopped at any moment leaves nothing: its mounts go
// with its namespace, and its loop devices are detached once those have
// gone. Stopped here with the image attached and mounted, or attached
// alone, by SIGTERM and by SIGKILL.
TEST_F(StorageTest, AStoppedSetUpLeavesNoLoopAttached) {
  struct Case {
    const char* what;
    bool mounted;
    int signal;
  };
  const Case cases[] = {{"mounted, SIGTERM", true, SIGTERM},
                        {"mounted, SIGKILL", true, SIGKILL},
                        {"attached, SIGTERM", false, SIGTERM}};
  for (const Case& c : cases) {
    const fs::path image =
        at(std::string("stopped-") + (c.mounted ? "m" : "a") + std::to_string(c.signal) + ".img");
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    OwnMounts child([&] {
      AutoclearLoop loop;
      std::string why = makeExt4(image, kImageMegabytes);
      if (why.empty() && !loop.attach(image, false, why)) return why;
      fs::create_directories(at("mnt"));
      if (c.mounted && mount(loop.name().c_str(), at("mnt").c_str(), "ext4", 0, nullptr) != 0) {
        return lastError("can't mount ext4");
      }
      if (c.mounted) loop.close();
      (void)!write(ready[1], loop.name().data(), loop.name().size());
      close(ready[1]);
      for (;;) pause();
    });
    close(ready[1]);
    std::string name(64, '\0');
    const ssize_t got = read(ready[0], name.data(), name.size());
    close(ready[0]);
    name.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::string skip;
    if (name.empty()) {
      if (child.wait(skip) == OwnMounts::kSkipped) GTEST_SKIP() << skip;
      FAIL() << c.what << ": the set-up failed";
    }
    EXPECT_TRUE(attachedTo(name, image)) << c.what << ": attached while the set-up lives";
    ASSERT_EQ(kill(child.pid(), c.signal), 0);
    EXPECT_EQ(child.wait(skip), 128 + c.signal) << c.what;
    EXPECT_FALSE(attachedTo(name, image)) << c.what << ": " << name << " left attached";
  }
}

// A scratch folder whose test process has gone is removed when the next
// is made; a live one stays.
TEST(ScratchFolder, WhatAStoppedRunLeftIsRemovedAtTheNextStart) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const fs::path temp = fs::temp_directory_path();
  const fs::path left = temp / (std::string(ScratchFolder::kPrefix) + std::to_string(gone) + "-1");
  fs::create_directories(left / "inside");
  writeFile(left / "inside" / "file", "x");
  ScratchFolder live;
  ASSERT_TRUE(fs::is_directory(live.path()));
  EXPECT_FALSE(fs::exists(left));
  ScratchFolder::removeLeftovers(temp);
  EXPECT_TRUE(fs::is_directory(live.path())) << "the folder of a live process stays";
}

}  // namespace
