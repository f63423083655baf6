// tidyline run as a child process with pipes on its standard input, output
// and error.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tidyline::testing {

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts the tidyline under test in `dir` with `args`, through `prefix` (a
  // program and its arguments that run it) when one is given.
  Child(const std::filesystem::path& dir, const std::vector<std::string>& args,
        const std::vector<std::string>& prefix = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until it holds `want`; false if it ended first.
  bool waitForOutput(const std::string& want);

  // Sends `bytes` and closes standard input (a child that stops reading
  // early is fine), collects all output and waits for the exit.
  ChildResult finish(const std::string& bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The path of the tidyline executable under test.
std::string tidylineBinary();

#ifndef _WIN32
// POSIX only: a run on a terminal.
struct TerminalRun {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string screen;  // all the program put on the terminal
  bool typed = false;  // whether `keys` were typed, whole
};

// Runs the tidyline under test in `dir` on a pseudo-terminal of its own,
// types `keys` once the screen shows `prompt`, and reads the screen until the
// program has gone (ending it when it hangs).
TerminalRun runOnTerminal(const std::filesystem::path& dir, const std::string& prompt,
                          const std::string& keys);
#endif

}  // namespace tidyline::testing
