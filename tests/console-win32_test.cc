// tidyline.exe on a real Windows console: a pseudo console, with cmd.exe
// setting its code page and handing it to tidyline as standard input and
// output, typed at as a terminal types (UTF-8), read as a terminal reads;
// and with tidyline alone on it, as Explorer starts it.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/messages.h"
#include "platform/testing/real_files.h"
#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::kCloseRequest;
using tidyline::testing::kDone;
using tidyline::testing::readFile;
using tidyline::testing::writeFile;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kPatience = 15s;  // a guard against a hang, not a measurement
constexpr auto kPatienceMs = static_cast<DWORD>(std::chrono::milliseconds(kPatience).count());

std::wstring widen(const std::string& utf8) {
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// The text a terminal shows, without its control sequences.
std::string visibleText(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != '\x1B') {
      if (screen[i] != '\r' && screen[i] != '\n' && screen[i] != '\a') text += screen[i];
      continue;
    }
    if (i + 1 < screen.size() && screen[i + 1] == '[') {  // CSI: up to a final byte
      i += 2;
      while (i < screen.size() && (screen[i] < 0x40 || screen[i] > 0x7E)) ++i;
    } else if (i + 1 < screen.size() && screen[i + 1] == ']') {  // OSC: up to BEL or ST
      i += 2;
      while (i < screen.size() && screen[i] != '\a' && screen[i] != '\x1B') ++i;
      if (i < screen.size() && screen[i] == '\x1B') ++i;
    } else {
      ++i;
    }
  }
  return text;
}

// A pseudo console of its own, its screen read all the time (the console
// stalls unless its output is read).
class PseudoConsole {
 public:
  PseudoConsole() {
    HANDLE inRead, outWrite;
    if (!CreatePipe(&inRead, &input_, nullptr, 0)) {
      ADD_FAILURE() << "CreatePipe";
      return;
    }
    if (!CreatePipe(&output_, &outWrite, nullptr, 0)) {
      ADD_FAILURE() << "CreatePipe";
      CloseHandle(inRead);
      return;
    }
    HRESULT made = CreatePseudoConsole(COORD{200, 25}, inRead, outWrite, 0, &console_);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (FAILED(made)) {
      ADD_FAILURE() << "CreatePseudoConsole: " << made;
      console_ = nullptr;
      return;
    }
    reader_ = std::thread([this] {
      char chunk[4096];
      DWORD got = 0;
      while (ReadFile(output_, chunk, sizeof chunk, &got, nullptr) && got != 0) {
        std::lock_guard<std::mutex> guard(lock_);
        screen_.append(chunk, got);
      }
    });
  }
  ~PseudoConsole() { close(); }
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;

  bool ok() const { return console_ != nullptr; }

  // Starts `command` in `dir` on the console; false when it can't.
  bool start(std::wstring command, const fs::path& dir, PROCESS_INFORMATION& process) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    InitializeProcThreadAttributeList(list, 1, 0, &size);
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console_,
                              sizeof console_, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    const std::wstring where = dir.wstring();
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, where.c_str(),
                                        &startup.StartupInfo, &process) != 0;
    DeleteProcThreadAttributeList(list);
    return started;
  }

  // Sends `keys` as a terminal sends them (UTF-8).
  void type(const std::string& keys) {
    DWORD put = 0;
    WriteFile(input_, keys.data(), static_cast<DWORD>(keys.size()), &put, nullptr);
  }

  // What the console has shown so far, control sequences removed.
  std::string shown() {
    std::lock_guard<std::mutex> guard(lock_);
    return visibleText(screen_);
  }

  // Waits until the console shows `text`, or `process` has ended, or the
  // deadline has come; true when it shows.
  bool waitFor(const std::string& text, HANDLE process,
               std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
      if (shown().find(text) != std::string::npos) return true;
      if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
        return shown().find(text) != std::string::npos;
    }
    return false;
  }

  // What the program wrote last may still be on its way to the screen: the
  // console draws it when it gets round to it, which on a busy machine can
  // be seconds after the program has gone. Drawn means the last message has
  // begun and nothing more has come for a while.
  void waitUntilDrawn() {
    const auto drawnBy = std::chrono::steady_clock::now() + kPatience;
    std::string last = shown();
    int quiet = 0;
    while (std::chrono::steady_clock::now() < drawnBy) {
      Sleep(20);
      std::string now = shown();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
      bool ended = now.find("***") != std::string::npos || now.find("Done!") != std::string::npos;
      if (ended && quiet >= 15) break;
    }
  }

  // Closes the console; returns all it showed.
  std::string close() {
    if (console_) ClosePseudoConsole(console_);
    console_ = nullptr;
    if (input_) CloseHandle(input_);
    input_ = nullptr;
    if (reader_.joinable()) reader_.join();
    if (output_) CloseHandle(output_);
    output_ = nullptr;
    return shown();
  }

 private:
  HPCON console_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::thread reader_;
  std::mutex lock_;
  std::string screen_;
};

// The process's exit status after it has ended, or after `wait` milliseconds
// (ending it, with status 99, when it hasn't).
bool waitForExit(HANDLE process, DWORD wait, DWORD& status) {
  const bool exited = WaitForSingleObject(process, wait) == WAIT_OBJECT_0;
  if (!exited) {
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &status);
  return exited;
}

DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

struct ConsoleRun {
  bool prompted = false;  // the prompt showed before anything was typed
  bool exited = false;
  DWORD status = 0;
  std::string text;  // what the console showed, control sequences removed
};

// Runs tidyline.exe in `dir` on a pseudo console set to `codePage`, types
// `keys` (UTF-8, as a terminal sends them) once the prompt shows, and
// collects what the console shows until the program has gone. Standard input
// is the console, or what the command `feeder` writes (`type name.bin`)
// through a pipe, or a file when `feeder` is a redirection (`<name.bin`).
// cmd.exe starts the program and shares the console with it; with `runs`
// above one, it starts it again on the console, each time the last has
// ended.
ConsoleRun runOnConsole(const fs::path& dir, UINT codePage, const std::string& keys,
                        const std::wstring& feeder = L"", int runs = 1) {
  ConsoleRun run;
  PseudoConsole console;
  if (!console.ok()) return run;
  // The pseudo console isn't handed to the program as its standard handles
  // by itself: the redirection does that.
  const std::wstring program = L"\"" + widen(tidyline::testing::tidylineBinary()) + L"\"";
  std::wstring command = L"cmd.exe /c \"chcp " + std::to_wstring(codePage) + L" >nul & " +
                         (feeder.empty()          ? program + L" <CONIN$"
                          : feeder.front() == '<' ? program + L" " + feeder
                                                  : feeder + L" | " + program) +
                         L" >CONOUT$";
  for (int again = 1; again < runs; ++again) command += L" & " + program + L" <CONIN$ >CONOUT$";
  command += L"\"";
  PROCESS_INFORMATION process{};
  if (console.start(command, dir, process)) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    run.prompted = console.waitFor("Enter fileName:", process.hProcess, deadline);
    if (run.prompted) console.type(keys);
    run.exited = waitForExit(process.hProcess, millisecondsUntil(deadline), run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    console.waitUntilDrawn();
  } else {
    ADD_FAILURE() << "CreateProcess";
  }
  run.text = console.close();
  return run;
}

// The names in a directory, UTF-8, sorted.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` as the console shows it. Wine's console draws a character of two
// UTF-16 units (an emoji) as two U+FFFD, its echo of the typed line as much
// as the program's output; when it echoed `typed` so, `text` is expected so.
std::string asShownBy(const ConsoleRun& run, const std::string& typed, const std::string& text) {
  if (run.text.find("Enter fileName:" + typed) != std::string::npos) return text;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xF8) == 0xF0) {
      shown += "\xEF\xBF\xBD\xEF\xBF\xBD";  // U+FFFD twice
      i += 3;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// A name typed on the console is the name opened, whatever the console's code
// page holds: a character it lacks is never read as a look-alike.
TEST(WindowsConsole, TypedNamesAreTheNamesOpened) {
  struct Case {
    UINT codePage;
    std::string file;                      // the existing input, UTF-8
    std::string typed;                     // what the terminal sends, UTF-8
    std::string output;                    // the copy expected, UTF-8
    std::vector<std::string> others = {};  // files beside it, to be left alone
  };
  // 59 bytes before the character the 60-byte limit cuts.
  const std::string cut = "c.t" + std::string(56, 'x');
  const Case cases[] = {
      {850, "café.txt", "café.txt", "café (tidyline).txt"},
      {737, "αβγ.txt", "αβγ.txt", "αβγ (tidyline).txt"},
      {866, "Привет.txt", "Привет.txt", "Привет (tidyline).txt"},
      {932, "日本.txt", "日本.txt", "日本 (tidyline).txt"},
      {65001, "café.txt", "café.txt", "café (tidyline).txt"},
      {437, "notes.txt", "notes.txt", "notes (tidyline).txt"},
      // Characters the console's code page lacks: its "best fit" look-alike
      // (l, ', e, a) must not be what is opened.
      {437, "ł.txt", "ł.txt", "ł (tidyline).txt", {"l.txt"}},
      {850, "ł.txt", "ł.txt", "ł (tidyline).txt", {"l.txt"}},
      {437, "it’s.txt", "it’s.txt", "it’s (tidyline).txt", {"it's.txt"}},
      {437, "€.txt", "€.txt", "€ (tidyline).txt"},
      {932, "café.txt", "café.txt", "café (tidyline).txt", {"cafe.txt"}},
      {1252, "α.txt", "α.txt", "α (tidyline).txt", {"a.txt"}},
      {437, "😀.txt", "😀.txt", "😀 (tidyline).txt"},
      // The limit falls inside a character: the character is left out.
      {65001, cut, cut + "日本", "c (tidyline).txt"},
      {437, cut, cut + "ł", "c (tidyline).txt"},
      {437, cut, cut + "😀", "c (tidyline).txt"},
      {1252, cut, cut + "é", "c (tidyline).txt"},  // one byte in 1252, two typed
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    const fs::path input = temp.path() / fs::path(widen(c.file));
    writeFile(input, "a\nb");
    for (const std::string& other : c.others) writeFile(temp.path() / widen(other), "x\ry");
    ConsoleRun run = runOnConsole(temp.path(), c.codePage, c.typed + "\r");
    const std::string what = std::to_string(c.codePage) + " " + c.typed;
    EXPECT_TRUE(run.prompted) << what << ": " << run.text;
    EXPECT_TRUE(run.exited) << what;
    EXPECT_EQ(run.status, 0u) << what << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + asShownBy(run, c.typed, c.output)), std::string::npos)
        << what << ": " << run.text;
    EXPECT_EQ(readFile(temp.path() / fs::path(widen(c.output))), "a\r\nb") << what;
    EXPECT_EQ(readFile(input), "a\nb") << what;
    std::vector<std::string> expected = c.others;
    expected.push_back(c.file);
    expected.push_back(c.output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(temp.path()), expected) << what << ": nothing else is created";
    for (const std::string& other : c.others)
      EXPECT_EQ(readFile(temp.path() / widen(other)), "x\ry") << what << ": " << other;
  }
}

// What the console shows when the run ends without a copy: the name that was
// used, character for character, and nothing created.
TEST(WindowsConsole, RefusalsShowTheNameUsed) {
  struct Case {
    UINT codePage;
    std::string typed;    // what the terminal sends, UTF-8, Enter included
    std::string message;  // what the console shows last, UTF-8
  };
  const std::string missing = "missing\\";
  const Case cases[] = {
      {437, "\x1A\r", "*** Invalid file name! ***"},
      {437,
       "\x1A"
       "a.txt\r",
       "*** Invalid file name! ***"},
      {437, missing + "ł.txt\r", "*** Couldn't open " + missing + "ł.txt ***"},
      {1252, missing + "α.txt\r", "*** Couldn't open " + missing + "α.txt ***"},
      // Cut by the limit: the character cut in two is neither opened nor shown.
      {437, missing + "a.t" + std::string(48, 'x') + "😀\r",
       "*** Couldn't open " + missing + "a.t" + std::string(48, 'x') + " ***"},
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    ConsoleRun run = runOnConsole(temp.path(), c.codePage, c.typed);
    const std::string what = std::to_string(c.codePage) + " " + c.typed;
    EXPECT_TRUE(run.prompted) << what << ": " << run.text;
    EXPECT_EQ(run.status, 1u) << what << ": " << run.text;
    EXPECT_NE(run.text.find(c.message), std::string::npos) << what << ": " << run.text;
    EXPECT_TRUE(fs::is_empty(temp.path())) << what;
  }
}

// A piped name, whichever code page it was read in, shows on the console as
// the name that was used.
TEST(WindowsConsole, PipedNamesShowAsRead) {
  struct Case {
    std::string piped;   // the bytes of the name file
    std::string output;  // the copy expected, and what the console shows, UTF-8
  };
  std::vector<Case> cases = {
      {"caf\xC3\xA9.txt\r\n", "café (tidyline).txt"},
      // A byte-order mark first is no part of the name.
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9.txt\r\n",
       "café (tidyline).txt"},
  };
  // The same name in the ANSI code page, where it holds é.
  char ansi[4];
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00E9", 1, ansi, 1, nullptr, &lossy) ==
          1 &&
      !lossy) {
    cases.push_back({"caf" + std::string(1, ansi[0]) + ".txt\r\n", "café (tidyline).txt"});
  }
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    writeFile(temp.path() / L"caf\u00E9.txt", "a\nb");
    writeFile(temp.path() / L"name.bin", c.piped);
    ConsoleRun run = runOnConsole(temp.path(), 437, "", L"type name.bin");
    EXPECT_EQ(run.status, 0u) << c.piped << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + c.output), std::string::npos) << c.piped << ": " << run.text;
    EXPECT_EQ(readFile(temp.path() / widen(c.output)), "a\r\nb") << c.piped;
    EXPECT_EQ(readFile(temp.path() / L"caf\u00E9.txt"), "a\nb") << c.piped;
    EXPECT_EQ(listing(temp.path()),
              (std::vector<std::string>{"café (tidyline).txt", "café.txt", "name.bin"}))
        << c.piped;
  }
}

// A Ctrl-Z inside a line drops the rest of that line, however long; the
// next line completes the name.
TEST(WindowsConsole, CtrlZInsideALineDropsTheRestOfTheLine) {
  // The console hands a long line over in pieces of 128 UTF-16 units: here
  // the first piece ends with the y's, and the rest of the line fills the
  // next one.
  const std::string keys[] = {
      "ab\x1A"
      "cd.txt\rc.txt\r",
      "ab\x1A" + std::string(125, 'y') + "x.txt\rc.txt\r",
      "ab\x1A" + std::string(300, 'y') + "x.txt\rc.txt\r",
  };
  for (const std::string& typed : keys) {
    tidyline::testing::TempDir temp;
    writeFile(temp.path() / "abc.txt", "a\nb");
    ConsoleRun run = runOnConsole(temp.path(), 437, typed);
    EXPECT_TRUE(run.prompted) << typed << ": " << run.text;
    EXPECT_EQ(run.status, 0u) << typed << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + "abc (tidyline).txt"), std::string::npos)
        << typed << ": " << run.text;
    EXPECT_EQ(readFile(temp.path() / "abc (tidyline).txt"), "a\r\nb") << typed;
    EXPECT_EQ(readFile(temp.path() / "abc.txt"), "a\nb") << typed;
    EXPECT_EQ(listing(temp.path()), (std::vector<std::string>{"abc (tidyline).txt", "abc.txt"}))
        << typed;
  }
}

// The console hands a typed line over 128 UTF-16 units at a time, and the
// name and the characters dropped after it take the reads up to the one that
// holds the 1,060th byte of UTF-8. The rest of the line is the next reader's:
// here a second run, which takes the 60 characters it begins with as its
// name (Windows drops the dots they end with).
TEST(WindowsConsole, ALongLineLeavesItsRestToTheNextReader) {
  struct Case {
    const char* what;
    std::string filler;  // a character of UTF-8, after the name
    int fillers;
    std::size_t restAt;  // the character the rest begins with
  };
  const Case cases[] = {
      // 9 reads: 1,152 characters.
      {"ASCII", "", 0, 1152},
      // 60 bytes, then 1,000 in 500 characters of two bytes each: the
      // 1,060th byte is the 560th character, in the fifth read.
      {"e acute", "\u00E9", 500, 640},
  };
  const std::string name = std::string(56, 'n') + ".txt";
  for (const Case& c : cases) {
    // After the name and the fillers, six-character marks that each tell
    // which character they begin at; 1,300 characters in all.
    std::vector<std::string> characters;
    for (char letter : name) characters.emplace_back(1, letter);
    for (int i = 0; i < c.fillers; ++i) characters.push_back(c.filler);
    while (characters.size() < 1300) {
      char mark[8];
      std::snprintf(mark, sizeof mark, "%05zu.", characters.size());
      for (const char* at = mark; *at != '\0'; ++at) characters.emplace_back(1, *at);
    }
    std::string line, rest;
    for (std::size_t i = 0; i < characters.size(); ++i)
      (i < c.restAt ? line : rest) += characters[i];
    line += rest;
    std::string next = rest.substr(0, 60);
    next.erase(next.find_last_not_of('.') + 1);
    const std::string nextCopy = rest.substr(0, rest.find('.')) + " (tidyline).txt";
    tidyline::testing::TempDir temp;
    writeFile(temp.path() / name, "a\nb");
    ConsoleRun run = runOnConsole(temp.path(), 437, line + "\r", L"", 2);
    EXPECT_TRUE(run.prompted) << c.what << ": " << run.text;
    EXPECT_TRUE(run.exited) << c.what << ": " << run.text;
    EXPECT_EQ(run.status, 0u) << c.what << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + std::string(56, 'n') + " (tidyline).txt"), std::string::npos)
        << c.what << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + nextCopy), std::string::npos) << c.what << ": " << run.text;
    std::vector<std::string> made = {name, std::string(56, 'n') + " (tidyline).txt", next,
                                     nextCopy};
    std::sort(made.begin(), made.end());
    EXPECT_EQ(listing(temp.path()), made)
        << c.what << ": the second run's input, missing, is made empty";
  }
}

// A name repeated on the console shows readably: control characters as
// symbols, where they would move the cursor, ring the bell or begin a
// control sequence, and garble the message; bytes that are no character as
// U+FFFD, whatever follows them, never left out.
TEST(WindowsConsole, NamesShowReadably) {
  struct Case {
    std::string piped;    // the bytes of the name file
    std::string message;  // what the console shows last, UTF-8
  };
  const Case cases[] = {
      // A bare CR at the end of the name, as a name file without its LF
      // ends; a tab; backspaces and a bell.
      {"missing\\a\tb.txt\r", "*** Couldn't open missing\\a\u2409b.txt\u240D ***"},
      {"missing\\ab\b\b\a.txt\n", "*** Couldn't open missing\\ab\u2408\u2408\u2407.txt ***"},
      // C1 ones, in UTF-8: NEL, and a CSI that would begin a colour.
      {"missing\\a\xC2\x85"
       "b\xC2\x9B"
       "31m.txt\n",
       "*** Couldn't open missing\\a\u241B"
       "Eb\u241B[31m.txt ***"},
      // A line with a NUL is refused with the text before it, shown in
      // UTF-8: E9 begins a character there that '.' doesn't continue; FF
      // begins none.
      {"caf\xE9.txt\0\r\n"s, "*** Couldn't open caf\uFFFD.txt ***"},
      {"caf\xFF.txt\0\r\n"s, "*** Couldn't open caf\uFFFD.txt ***"},
      {"caf\xF0\x9F\x98.txt\0\r\n"s, "*** Couldn't open caf\uFFFD.txt ***"},
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    writeFile(temp.path() / L"name.bin", c.piped);
    ConsoleRun run = runOnConsole(temp.path(), 437, "", L"<name.bin");
    EXPECT_EQ(run.status, 1u) << c.piped << ": " << run.text;
    EXPECT_NE(run.text.find(c.message), std::string::npos) << c.piped << ": " << run.text;
    EXPECT_EQ(listing(temp.path()), (std::vector<std::string>{"name.bin"})) << c.piped;
  }
}

// The launcher beside the test program: it starts a program alone on the
// console it is started on.
fs::path launcherBinary() {
  wchar_t self[MAX_PATH];
  const DWORD size = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, size)).parent_path() / "console_launcher.exe";
}

struct AloneRun {
  bool prompted = false;   // the prompt showed before anything was typed
  bool requested = false;  // the request to press Enter showed after `message`
  bool waited = false;     // the program still ran two seconds later
  bool exited = false;     // it ended after Enter
  DWORD status = 0;
  std::string text;  // what the console showed, control sequences removed
};

// Runs tidyline.exe in `dir` alone on a pseudo console, as Explorer starts
// it: the launcher starts it and exits at once. Types `keys` once the prompt
// shows; once `message` and the request to press Enter follow, waits two
// seconds and presses Enter.
AloneRun runAlone(const fs::path& dir, const std::string& keys, const std::string& message) {
  AloneRun run;
  PseudoConsole console;
  if (!console.ok()) return run;
  std::wstring command = L"\"" + launcherBinary().wstring() + L"\" \"" +
                         widen(tidyline::testing::tidylineBinary()) + L"\"";
  PROCESS_INFORMATION launcher{};
  if (!console.start(command, dir, launcher)) {
    ADD_FAILURE() << "CreateProcess";
    return run;
  }
  DWORD id = 0;  // the launcher's exit status is the program's process id
  const bool launched = waitForExit(launcher.hProcess, kPatienceMs, id) && id != 0;
  CloseHandle(launcher.hThread);
  CloseHandle(launcher.hProcess);
  HANDLE program =
      launched ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             FALSE, id)
               : nullptr;
  if (program == nullptr) {
    ADD_FAILURE() << "the launcher started no program: " << id;
    return run;
  }
  // Each step has a patience of its own: a busy console draws slowly.
  auto patience = [] { return std::chrono::steady_clock::now() + kPatience; };
  run.prompted = console.waitFor("Enter fileName:", program, patience());
  if (run.prompted) console.type(keys);
  const std::string request = visibleText(kCloseRequest);
  run.requested = console.waitFor(request, program, patience()) &&
                  console.shown().find(message + request) != std::string::npos;
  if (run.requested) {
    Sleep(2000);
    run.waited = WaitForSingleObject(program, 0) == WAIT_TIMEOUT;
    console.type("\r");
  }
  run.exited = waitForExit(program, kPatienceMs, run.status);
  CloseHandle(program);
  run.text = console.close();
  return run;
}

// What each run below is given: a name typed, and a file dropped on the
// window, which types its path between quotes when it holds a blank.
struct WindowCase {
  const char* what;
  std::string typed;    // what the terminal sends, Enter included
  std::string message;  // the last message
  DWORD status;
  std::string output;  // the copy expected, or none
};

std::vector<WindowCase> windowCases() {
  return {
      {"converted", "notes.txt\r", kDone + "notes (tidyline).txt", 0, "notes (tidyline).txt"},
      {"a refused name", "notes\r", "*** Invalid file name! ***", 1, ""},
      {"a dropped file", "\"My notes\\todo.txt\"\r", kDone + "My notes\\todo (tidyline).txt", 0,
       "My notes/todo (tidyline).txt"},
      {"a blank after the closing quote", "\"My notes\\todo.txt\" \r",
       kDone + "My notes\\todo (tidyline).txt", 0, "My notes/todo (tidyline).txt"},
      // Typed ahead of the request to press Enter: none of it ends the wait.
      {"Enter typed with the name", "notes.txt\r\r", kDone + "notes (tidyline).txt", 0,
       "notes (tidyline).txt"},
      {"a second line typed with the name", "notes\rmore.txt\r", "*** Invalid file name! ***", 1,
       ""},
      {"a line longer than the part dropped with it", std::string(1100, 'x') + "\r",
       "*** Invalid file name! ***", 1, ""},
      // Longer than the reads made before the wait (1,152 units): the rest
      // of the line is read away before it.
      {"a line longer than the reads made before the wait", std::string(1300, 'x') + "\r",
       "*** Invalid file name! ***", 1, ""},
  };
}

// A directory with the cases' inputs.
void writeWindowInputs(const fs::path& dir) {
  writeFile(dir / "notes.txt", "a\nb");
  fs::create_directory(dir / "My notes");
  writeFile(dir / "My notes" / "todo.txt", "a\nb");
}

// Started alone on its console, the program owns the console's window,
// which closes with it: after the last message, whatever it is, it asks for
// Enter and waits for it.
TEST(WindowsConsole, AWindowOfItsOwnStaysUntilEnter) {
  for (const WindowCase& c : windowCases()) {
    tidyline::testing::TempDir temp;
    writeWindowInputs(temp.path());
    AloneRun run = runAlone(temp.path(), c.typed, c.message);
    EXPECT_TRUE(run.prompted) << c.what << ": " << run.text;
    EXPECT_TRUE(run.requested) << c.what << ": " << run.text;
    EXPECT_TRUE(run.waited) << c.what << ": " << run.text;
    EXPECT_TRUE(run.exited) << c.what << ": " << run.text;
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.text;
    if (!c.output.empty()) {
      EXPECT_EQ(readFile(temp.path() / c.output), "a\r\nb") << c.what;
    }
  }
}

// Started by a shell (cmd), which shares the console and keeps its window,
// the program ends by itself right after the message.
TEST(WindowsConsole, AWindowSharedWithAShellIsLeftAsItIs) {
  for (const WindowCase& c : windowCases()) {
    tidyline::testing::TempDir temp;
    writeWindowInputs(temp.path());
    ConsoleRun run = runOnConsole(temp.path(), 437, c.typed);
    EXPECT_TRUE(run.prompted) << c.what << ": " << run.text;
    EXPECT_TRUE(run.exited) << c.what << ": " << run.text;
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.text;
    EXPECT_NE(run.text.find(c.message), std::string::npos) << c.what << ": " << run.text;
    EXPECT_EQ(run.text.find(visibleText(kCloseRequest)), std::string::npos)
        << c.what << ": " << run.text;
    if (!c.output.empty()) {
      EXPECT_EQ(readFile(temp.path() / c.output), "a\r\nb") << c.what;
    }
  }
}

// A name between quotes piped from a batch file's `echo "..." |`, which
// writes a blank before the '|', or from a file with blanks after the
// closing quote: the name is what the quotes hold.
TEST(WindowsConsole, PipedQuotedNamesMayEndInBlanks) {
  struct Case {
    const char* what;
    std::wstring feeder;
    std::string piped;  // the bytes of name.bin
  };
  const Case cases[] = {
      {"echo in cmd", L"echo \"My notes\\todo.txt\"", ""},
      {"a file, blanks after the quote", L"type name.bin", "\"My notes\\todo.txt\"  \r\n"},
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    writeWindowInputs(temp.path());
    writeFile(temp.path() / L"name.bin", c.piped);
    ConsoleRun run = runOnConsole(temp.path(), 437, "", c.feeder);
    EXPECT_EQ(run.status, 0u) << c.what << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + "My notes\\todo (tidyline).txt"), std::string::npos)
        << c.what << ": " << run.text;
    EXPECT_EQ(readFile(temp.path() / "My notes" / "todo (tidyline).txt"), "a\r\nb") << c.what;
  }
}

}  // namespace
