// The CPU time of whole short runs, start to finish, of several commands
// side by side: each is started in turn, round after round, so that a drift
// of the machine's speed falls on all of them alike, and the kernel's
// accounting of each finished child (user + system) is added up.
//
// Usage: start_cost ROUNDS INPUT NAME COMMAND [NAME COMMAND]...
// Each COMMAND is run by /bin/sh -c with INPUT as its standard input and
// /dev/null as its standard output. Prints a line per command: its NAME, its
// mean CPU time per run in microseconds, and that as a ratio to the first
// command's, separated by tabs. Exits 1 when a run fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// One run of `command`; its CPU seconds, or a negative number on failure.
double runOnce(const char* command, const char* input) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int in = open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: start_cost ROUNDS INPUT NAME COMMAND [NAME COMMAND]...\n");
    return 2;
  }
  const long rounds = std::strtol(argv[1], nullptr, 10);
  const char* input = argv[2];
  const std::size_t commands = static_cast<std::size_t>(argc - 3) / 2;
  auto name = [&](std::size_t i) { return argv[3 + 2 * i]; };
  auto command = [&](std::size_t i) { return argv[4 + 2 * i]; };
  std::vector<double> cpu(commands, 0.0);
  for (long round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < commands; ++i) {
      double seconds = runOnce(command(i), input);
      if (seconds < 0) {
        std::fprintf(stderr, "start_cost: a run of %s failed\n", command(i));
        return 1;
      }
      cpu[i] += seconds;
    }
  }
  for (std::size_t i = 0; i < commands; ++i) {
    std::printf("%s\t%.1f\t%.3f\n", name(i), cpu[i] * 1e6 / static_cast<double>(rounds),
                cpu[i] / cpu[0]);
  }
  return 0;
}
