// tidyline.exe on a real Windows console: a pseudo console, with cmd.exe
// setting its code page and handing it to tidyline as standard input and
// output, typed at as a terminal types (UTF-8), read as a terminal reads.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 15s;  // a guard against a hang, not a measurement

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

struct ConsoleRun {
  bool prompted = false;  // the prompt showed before anything was typed
  bool exited = false;
  DWORD status = 0;
  std::string text;  // what the console showed, control sequences removed
};

// Runs tidyline.exe in `dir` on a pseudo console set to `codePage`, types
// `keys` (UTF-8, as a terminal sends them) once the prompt shows, and
// collects what the console shows until the program has gone.
ConsoleRun runOnConsole(const fs::path& dir, UINT codePage, const std::string& keys) {
  ConsoleRun run;
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&outRead, &outWrite, nullptr, 0)) {
    ADD_FAILURE() << "CreatePipe";
    return run;
  }
  HPCON console = nullptr;
  HRESULT made = CreatePseudoConsole(COORD{200, 25}, inRead, outWrite, 0, &console);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (FAILED(made)) {
    ADD_FAILURE() << "CreatePseudoConsole: " << made;
    return run;
  }

  std::mutex lock;
  std::string screen;
  std::thread reader([&] {  // the console stalls unless its output is read all the time
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(outRead, chunk, sizeof chunk, &got, nullptr) && got != 0) {
      std::lock_guard<std::mutex> guard(lock);
      screen.append(chunk, got);
    }
  });
  auto shown = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return visibleText(screen);
  };

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console,
                            nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  // The pseudo console isn't handed to the program as its standard handles
  // by itself: the redirection does that.
  std::wstring command = L"cmd.exe /c \"chcp " + std::to_wstring(codePage) + L" >nul & \"" +
                         widen(tidyline::testing::tidylineBinary()) + L"\" <CONIN$ >CONOUT$\"";
  PROCESS_INFORMATION process{};
  const std::wstring where = dir.wstring();
  bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, where.c_str(), &startup.StartupInfo, &process) != 0;
  if (started) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (shown().find("Enter fileName:") != std::string::npos) {
        run.prompted = true;
        break;
      }
      if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    }
    if (run.prompted) {
      DWORD put = 0;
      WriteFile(inWrite, keys.data(), static_cast<DWORD>(keys.size()), &put, nullptr);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    run.exited = WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0;
    if (!run.exited) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // What the program wrote last may still be on its way to the screen.
    for (int i = 0; i < 50 && shown().find("***") == std::string::npos &&
                    shown().find("Done!") == std::string::npos;
         ++i) {
      Sleep(20);
    }
  } else {
    ADD_FAILURE() << "CreateProcess";
  }
  DeleteProcThreadAttributeList(list);
  ClosePseudoConsole(console);
  CloseHandle(inWrite);
  reader.join();
  CloseHandle(outRead);
  run.text = shown();
  return run;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

const std::string kDone = "Done! Formatted file written to: ";

// A name typed on the console is read in the console's code page, whatever
// the ANSI code page is.
TEST(WindowsConsole, TypedNamesAreReadInTheConsolesCodePage) {
  struct Case {
    UINT codePage;
    std::string file;    // the existing input, UTF-8
    std::string typed;   // what the terminal sends, UTF-8
    std::string output;  // the copy expected, UTF-8
  };
  // 60 bytes are read: the last is the first of the three bytes of 日.
  const std::string cut = "c.t" + std::string(56, 'x');
  const Case cases[] = {
      {850, "café.txt", "café.txt", "café (tidyline).txt"},
      {737, "αβγ.txt", "αβγ.txt", "αβγ (tidyline).txt"},
      {866, "Привет.txt", "Привет.txt", "Привет (tidyline).txt"},
      {932, "日本.txt", "日本.txt", "日本 (tidyline).txt"},
      {65001, "café.txt", "café.txt", "café (tidyline).txt"},
      {437, "notes.txt", "notes.txt", "notes (tidyline).txt"},
      {65001, cut, cut + "日本", "c (tidyline).txt"},
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    const fs::path input = temp.path() / fs::path(widen(c.file));
    writeFile(input, "a\nb");
    ConsoleRun run = runOnConsole(temp.path(), c.codePage, c.typed + "\r");
    const std::string what = std::to_string(c.codePage) + " " + c.typed;
    EXPECT_TRUE(run.prompted) << what << ": " << run.text;
    EXPECT_TRUE(run.exited) << what;
    EXPECT_EQ(run.status, 0u) << what << ": " << run.text;
    EXPECT_NE(run.text.find(kDone + c.output), std::string::npos) << what << ": " << run.text;
    EXPECT_EQ(readFile(temp.path() / fs::path(widen(c.output))), "a\r\nb") << what;
    EXPECT_EQ(readFile(input), "a\nb") << what;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path());
    EXPECT_EQ(names.size(), 2u) << what << ": nothing else is created";
  }
}

TEST(WindowsConsole, CtrlZAtTheStartOfTheLineIsTheEndOfInput) {
  tidyline::testing::TempDir temp;
  ConsoleRun run = runOnConsole(temp.path(), 437, "\x1A\r");
  EXPECT_TRUE(run.prompted) << run.text;
  EXPECT_EQ(run.status, 1u) << run.text;
  EXPECT_NE(run.text.find("*** Invalid file name! ***"), std::string::npos) << run.text;
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
