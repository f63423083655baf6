// The whole program, run as a process in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "This program replaces all \\r, \\f with \\n\r\nEnter fileName: ";
const std::string kDone = "Done! Formatted file written to: ";
// A guard against a hung child, not a measurement.
constexpr int kPatienceMs = 20000;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// tidyline running with pipes on its standard input, output and error.
class Child {
 public:
  // Starts tidyline in `dir` with `args`, through `prefix` (a program and
  // its arguments that run it) when one is given.
  Child(const fs::path& dir, const std::vector<std::string>& args,
        const std::vector<std::string>& prefix = {}) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (const std::string& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
      argv.push_back(const_cast<char*>(TIDYLINE_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    fcntl(input_, F_SETFL, O_NONBLOCK);
  }

  // Reads standard output until it holds `want`; false if it ended or the
  // patience ran out first.
  bool waitForOutput(const std::string& want) {
    while (result_.out.find(want) == std::string::npos) {
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, kPatienceMs) <= 0) return false;
      if (!readSome(output_, result_.out)) return false;
    }
    return true;
  }

  // Sends `bytes`, closes standard input, collects everything and waits.
  Result finish(const std::string& bytes) {
    std::string pending = bytes;
    std::size_t sent = 0;
    bool outOpen = true, errOpen = true;
    if (pending.empty()) closeInput();
    while (outOpen || errOpen) {
      std::vector<pollfd> fds;
      if (outOpen) fds.push_back({output_, POLLIN, 0});
      if (errOpen) fds.push_back({error_, POLLIN, 0});
      if (input_ >= 0) fds.push_back({input_, POLLOUT, 0});
      if (poll(fds.data(), fds.size(), kPatienceMs) <= 0) break;
      for (const pollfd& fd : fds) {
        if (fd.revents == 0) continue;
        if (fd.fd == output_) outOpen = readSome(output_, result_.out);
        if (fd.fd == error_) errOpen = readSome(error_, result_.err);
        if (fd.fd == input_) {
          ssize_t n = write(input_, pending.data() + sent, pending.size() - sent);
          if (n > 0) sent += static_cast<std::size_t>(n);
          if (n < 0 || sent == pending.size()) closeInput();
        }
      }
    }
    closeInput();
    int status = 0;
    waitpid(pid_, &status, 0);
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(output_);
    close(error_);
    return result_;
  }

 private:
  static bool readSome(int fd, std::string& into) {
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, error_ = -1;
  Result result_;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tidyline-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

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
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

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
  writeFile("notes.txt", "a\nb");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execl(TIDYLINE_BINARY, TIDYLINE_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  bool typed = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, kPatienceMs) <= 0) break;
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
}

TEST_F(ProcessTest, AFullDeviceIsReportedNotDone) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  writeFile("full.txt", "some text\n");
  fs::create_symlink("/dev/full", dir_ / "full (tidyline).txt");
  Result r = run("full.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't write full (tidyline).txt ***");
}

TEST_F(ProcessTest, AReadErrorIsReportedNotDone) {
  // Every read of a process's own memory at address 0 fails with EIO.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc here";
  fs::create_symlink("/proc/self/mem", dir_ / "mem.txt");
  Result r = run("mem.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't read mem.txt ***");
}

TEST_F(ProcessTest, TheInputIsNeverEmptiedThroughAnotherName) {
  writeFile("notes.txt", kMixed);
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("notes.txt", dir_ / "soft (tidyline).txt");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "hard (tidyline).txt");
  fs::create_symlink("../notes.txt", dir_ / "sub" / "back (tidyline).txt");
  for (const std::string typed : {"soft.txt", "hard.txt", "sub/back.txt"}) {
    // The typed name reaches the input through the link, the output through its twin.
    fs::create_symlink(dir_ / "notes.txt", dir_ / typed);
    const std::string output = typed.substr(0, typed.find('.')) + " (tidyline).txt";
    Result r = run(typed + "\n");
    EXPECT_EQ(r.status, 1) << typed;
    EXPECT_EQ(r.out, kPrompt + "*** Couldn't open " + output + " ***") << typed;
    EXPECT_EQ(readFile("notes.txt"), kMixed) << typed;
  }
}

TEST_F(ProcessTest, HostileTypedNames) {
  using namespace std::string_literals;
  const std::string huge(100 * 1024, 'h');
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
      {"NUL after the dot", "nul.t\0xt\n"s, kDone + "nul (tidyline).txt", "nul.t"},
      {"Ctrl-Z ends piped input", "ab\x1A.txt\n", "*** Invalid file name! ***", ""},
      {"high bytes", "caf\xE9\xFF.txt\n", kDone + "caf\xE9\xFF (tidyline).txt", "caf\xE9\xFF.txt"},
      {"blanks and dots", " . . \n", kDone + "  (tidyline).txt", " . . "},
      {"three dots", "...\n", kDone + " (tidyline).txt", "..."},
      {"the current directory", ".\n", "*** Couldn't open . ***", ""},
      {"the parent directory", "..\n", "*** Couldn't open .. ***", ""},
  };
  for (const Case& c : cases) {
    Result r = run(c.typed);
    EXPECT_EQ(r.out, kPrompt + c.message) << c.what;
    EXPECT_EQ(r.status, c.message.rfind("Done!", 0) == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    if (!c.created.empty()) {
      EXPECT_TRUE(fs::exists(dir_ / c.created)) << c.what;
    }
  }
}

// Real failures of the file system, where this machine allows them.
TEST_F(ProcessTest, AFullFileSystemIsReportedNotDone) {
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
  while (text.size() < 200 * 1024) text += "a line that will not fit\n";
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

}  // namespace
