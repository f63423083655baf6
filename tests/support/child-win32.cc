/*
 * Starts the program on Windows with its standard streams on three pipes and gathers its output
 * and exit code. The constructor builds one quoted command line, starts the process and keeps the
 * parent's pipe ends in State. waitForOutput may read ahead into the result that finish later
 * completes and returns. finish closes the handles, so it comes last; the destructor calls it for
 * a child still marked as running.
 */
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/child.h"

namespace tidyline::testing {
namespace {

// Reads until the pipe ends.
void readAll(HANDLE pipe, std::string& into) {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got != 0) into.append(chunk, got);
}

// Quotes one argument for CreateProcess's command line.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  // Backslashes are held back until the next character shows whether they must be doubled, as they
  // are special only before a quote: a\b stays as it is, while a\"b becomes a\\\"b, with 1 * 2 + 1
  // = 3 backslashes.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

std::string tidylineBinary() {
  // tidyline.exe sits one directory above the test executables.
  char self[MAX_PATH];
  // The first parent_path drops the file name, the second its directory: C:\b\tests\t.exe leads to
  // C:\b\tidyline.exe.
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  return (std::filesystem::path(std::string(self, n)).parent_path().parent_path() / "tidyline.exe")
      .string();
}

struct Child::State {
  PROCESS_INFORMATION process{};
  HANDLE input = nullptr, output = nullptr, error = nullptr;
  // Set once the process has started and its handles are stored, cleared by finish.
  bool running = false;
  ChildResult result;

  void closeInput() {
    if (input) CloseHandle(input);
    input = nullptr;
  }
};

Child::Child(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& prefix)
    : state_(std::make_unique<State>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) ||
      !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  // All six ends were made inheritable. A copy of inWrite in the child would keep its standard
  // input from ever ending.
  for (HANDLE mine : {inWrite, outRead, errRead})
    SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);
  std::string command;
  for (const std::string& p : prefix) command += quoted(p) + " ";
  command += quoted(tidylineBinary());
  for (const std::string& a : args) {
    // Appended piece by piece: " " + quoted(a) trips a false -Wrestrict in GCC 12.
    command += ' ';
    command += quoted(a);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  const std::string where = dir.string();
  auto start = [&] {
    // With no application name given, the first quoted part of the command line names the program:
    // the prefix's, if there is one.
    return CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          where.c_str(), &startup, &state_->process) != 0;
  };
  // Under Wine a start now and then fails for a moment, the program not yet
  // in question: one more try, after a pause, before the test fails.
  if (!start()) {
    // Kept now, since the second try may overwrite it.
    DWORD first = GetLastError();
    Sleep(200);
    if (!start()) {
      throw std::runtime_error("CreateProcess (error " + std::to_string(first) + ", then " +
                               std::to_string(GetLastError()) + "): " + command);
    }
  }
  // With the parent's copies of the write ends open, reading the outputs would never end.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  state_->input = inWrite;
  state_->output = outRead;
  state_->error = errRead;
  state_->running = true;
}

Child::~Child() {
  if (state_->running) finish("");
}

bool Child::waitForOutput(const std::string& want) {
  State& s = *state_;
  char chunk[4096];
  DWORD got = 0;
  while (s.result.out.find(want) == std::string::npos) {
    if (!ReadFile(s.output, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    s.result.out.append(chunk, got);
  }
  return true;
}

ChildResult Child::finish(const std::string& bytes) {
  State& s = *state_;
  // These reads and writes block, and a pipe holds only so much: handled in turn, parent and child
  // could wait for each other forever. Each thread keeps to its own pipe and its own part of the
  // result, so no lock is needed.
  std::thread writer([&s, &bytes] {
    std::size_t sent = 0;
    DWORD put = 0;
    while (sent < bytes.size() &&
           WriteFile(s.input, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent), &put,
                     nullptr)) {
      sent += put;
    }
    // Closed after a failed write too, so the child sees its input end either way.
    s.closeInput();
  });
  std::thread errors([&s] { readAll(s.error, s.result.err); });
  readAll(s.output, s.result.out);
  writer.join();
  errors.join();
  WaitForSingleObject(s.process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(s.process.hProcess, &code);
  s.result.status = static_cast<int>(code);
  for (HANDLE h : {s.process.hProcess, s.process.hThread, s.output, s.error}) CloseHandle(h);
  s.running = false;
  return s.result;
}

}  // namespace tidyline::testing
