/*
 * Starts a child with its standard streams on pipes, or on a pseudo-terminal, and gathers its
 * output and exit status. The Child constructor forks and keeps the parent's pipe ends in State;
 * waitForOutput may read ahead, and finish then sends the input, drains both outputs and reaps the
 * process. Both read into the same result, so finish also returns what waitForOutput took.
 * runOnTerminal does its whole run in one call.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "tests/support/child.h"

namespace tidyline::testing {
namespace {

// A guard against a hung child, not a measurement.
constexpr int kPatienceMs = 20000;

// One read of at most 4096 bytes. False stands for the end of the stream and for a read error
// alike.
bool readSome(int fd, std::string& into) {
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

struct Child::State {
  // Back to -1 once finish has reaped the child, so that the destructor doesn't finish it again.
  pid_t pid = -1;
  int input = -1, output = -1, error = -1;
  ChildResult result;

  void closeInput() {
    if (input >= 0) close(input);
    input = -1;
  }
};

Child::Child(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& prefix)
    : state_(std::make_unique<State>()) {
  std::signal(SIGPIPE, SIG_IGN);  // the child may stop reading early
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const std::string binary = tidylineBinary();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals must go: with in[1] still open in the child, its standard input would never
    // end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    // Two more for the program's path and the closing null: no prefix and one argument make 0 + 1
    // + 2 = 3.
    argv.reserve(prefix.size() + args.size() + 2);
    for (const std::string& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held out[1] or err[1], reading the outputs would never reach their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  state_->pid = pid;
  state_->input = in[1];
  state_->output = out[0];
  state_->error = err[0];
  // A write then takes only what fits, so finish can't block on the input while the child waits
  // for its output to be read.
  fcntl(state_->input, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  if (state_->pid > 0) finish("");
}

// Searches all output so far, so text split over two reads is found. The patience applies to each
// poll, not to the whole wait.
bool Child::waitForOutput(const std::string& want) {
  State& s = *state_;
  while (s.result.out.find(want) == std::string::npos) {
    pollfd fd{s.output, POLLIN, 0};
    if (poll(&fd, 1, kPatienceMs) <= 0) return false;
    if (!readSome(s.output, s.result.out)) return false;
  }
  return true;
}

ChildResult Child::finish(const std::string& bytes) {
  State& s = *state_;
  std::size_t sent = 0;
  bool outOpen = true, errOpen = true;
  if (bytes.empty()) s.closeInput();
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    // The list is rebuilt each round without the ended streams, which poll would report as ready
    // again and again.
    if (outOpen) fds.push_back({s.output, POLLIN, 0});
    if (errOpen) fds.push_back({s.error, POLLIN, 0});
    if (s.input >= 0) fds.push_back({s.input, POLLOUT, 0});
    int ready = poll(fds.data(), fds.size(), kPatienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Out of patience: end the child, or waiting for it could hang the
      // whole suite.
      kill(s.pid, SIGKILL);
      break;
    }
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (fd.fd == s.output) outOpen = readSome(s.output, s.result.out);
      if (fd.fd == s.error) errOpen = readSome(s.error, s.result.err);
      if (fd.fd == s.input) {
        // Goes on where the last write stopped: of 100000 bytes, if the first write takes 65536,
        // the next sends the remaining 34464.
        ssize_t n = write(s.input, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (n < 0 || sent == bytes.size()) s.closeInput();
      }
    }
  }
  // Still open if the outputs ended before all was sent; a child reading on would otherwise keep
  // the wait below from ending.
  s.closeInput();
  int status = 0;
  while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.pid = -1;
  // An exit with 3 gives 3; the SIGKILL above gives 128 + 9 = 137.
  s.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(s.output);
  close(s.error);
  return s.result;
}

TerminalRun runOnTerminal(const std::filesystem::path& dir, const std::string& prompt,
                          const std::string& keys) {
  int master = -1;
  const std::string binary = tidylineBinary();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  TerminalRun run;
  bool sent = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, kPatienceMs) <= 0) {
      kill(pid, SIGKILL);  // hung: ended here, so that the wait below ends
      break;
    }
    if (!readSome(master, run.screen)) break;  // EIO once the program has gone
    // The prompt stays in the gathered screen, so `sent` keeps the keys from being typed again.
    if (!sent && run.screen.find(prompt) != std::string::npos) {
      run.typed = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
      sent = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace tidyline::testing
