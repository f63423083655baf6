/*
 * Runs the program under ptrace, stops it as a chosen file opening returns, calls back to the test
 * and lets the run go on. The child asks to be traced and stops itself before its exec;
 * runToOpening then moves it from one system call stop to the next. After the detach, collect
 * drains the outputs. Nothing reads them earlier, so what the program writes before the hold must
 * fit in the pipes.
 */
#include "tests/support/held_run-linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tidyline::testing {
namespace {

// A guard against a hung child, not a measurement.
constexpr int kPatienceMs = 20000;

// The system calls behind #ifdef aren't defined for every architecture or by older kernel headers.
bool isOpening(unsigned long long call) {
  switch (call) {
    case SYS_openat:
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_openat2
    case SYS_openat2:
#endif
      return true;
    default:
      return false;
  }
}

// Runs the traced `pid` up to the exit of its `n`th opening after its exec:
// true with it stopped there; false when it ended first (`status` set).
bool runToOpening(pid_t pid, int n, int& status) {
  // The call's number is reported at its entry only, so it is kept for the exit stop that follows.
  unsigned long long entered = 0;
  bool loaded = false;
  int opened = 0;
  // The signal to deliver when the program is resumed, 0 for none.
  int passOn = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, passOn) != 0) return false;
    passOn = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) return false;
    const int stop = WSTOPSIG(status);
    // PTRACE_O_TRACESYSGOOD adds the 0x80, which tells a system call stop from a real SIGTRAP.
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) entered = info.entry.nr;
      // The counter comes last in the condition, so it rises only for openings after the exec.
      // Failed ones count too, as the result isn't looked at. With n = 2 the first makes it 1 and
      // the loop goes on.
      if (info.op == PTRACE_SYSCALL_INFO_EXIT && loaded && isOpening(entered) && ++opened == n) {
        return true;
      }
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      loaded = true;
    } else if (stop != SIGTRAP) {
      passOn = stop;  // the program's own signal
    }
  }
}

bool readSome(int fd, std::string& into) {
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  // An interrupted read leaves the stream open for the next round.
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Reads standard output and error until both end.
void collect(int out, int err, ChildResult& result, pid_t pid) {
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll skips a negative descriptor, so an ended stream keeps its slot and the indexes below
    // stay right.
    pollfd fds[] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, kPatienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);  // hung: ended here, so that the suite goes on
      return;
    }
    if (fds[0].revents != 0) outOpen = readSome(out, result.out);
    if (fds[1].revents != 0) errOpen = readSome(err, result.err);
  }
}

}  // namespace

HeldRun runHeldAfterOpen(const std::filesystem::path& dir, const std::string& typed, int n,
                         const std::function<void()>& meanwhile) {
  HeldRun run;
  int in[2];
  int out[2];
  int err[2];
  // The originals close at the exec, while the copies dup2 makes on 0 to 2 don't carry the flag
  // and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return run;
  }
  // The typed line fits in the pipe: written whole before the run starts.
  const bool written =
      write(in[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
  // Closed before the fork, so the child gets the text and then the end of its input.
  close(in[1]);
  const std::string binary = tidylineBinary();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!written || chdir(dir.c_str()) != 0) _exit(126);
    // The stop lets the parent set its options before the exec. If tracing is refused, the child
    // exits with 125 and `traced` stays false.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) _exit(125);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  int status = 0;
  bool ended = true;
  run.traced = pid > 0 && waitpid(pid, &status, 0) == pid && WIFSTOPPED(status);
  if (run.traced) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    run.held = runToOpening(pid, n, status);
    if (run.held) meanwhile();
    // A status other than a stop means that waitpid has already reaped the process, so it must not
    // be waited for again.
    ended = !run.held && !WIFSTOPPED(status);
    if (!ended) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  }
  collect(out[0], err[0], run.result, pid);
  close(out[0]);
  close(err[0]);
  if (!ended) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace tidyline::testing
