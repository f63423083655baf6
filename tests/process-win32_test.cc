// The whole program, run as a process, on what only Windows has: names as
// Windows users type them, and names piped in that are not ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using tidyline::testing::kDone;
using tidyline::testing::kPrompt;
using tidyline::testing::ProcessTest;
using Result = tidyline::testing::ChildResult;

// `bytes` read in `codePage`; nothing when they are no text in it.
std::optional<std::wstring> decode(UINT codePage, const std::string& bytes) {
  int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                 static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                      wide.data(), size);
  return wide;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::wstring> listing(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A letter beyond ASCII as the ANSI code page writes it, in bytes that are no
// UTF-8; empty when the code page has none (when it is UTF-8).
std::string ansiLetter() {
  for (const wchar_t* letter : {L"\u00E9", L"\u00E4", L"\u0436", L"\u03B1", L"\u65E5"}) {
    char bytes[8];
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, letter, 1, bytes, sizeof bytes,
                                   nullptr, &lossy);
    if (size <= 0 || lossy) continue;
    std::string ansi(bytes, static_cast<std::size_t>(size));
    if (!decode(CP_UTF8, ansi)) return ansi;
  }
  return {};
}

struct PipedCase {
  std::string what;
  std::string input;                      // the name of the existing input, and how it is read
  UINT codePage;                          // ... in this code page
  std::string piped;                      // the line piped in
  std::string output;                     // the name of the copy, read in the same code page
  std::vector<std::wstring> others = {};  // files there before, to be left alone
};

// Pipes each case's line to a run in a directory holding its input and the
// other files: the copy is the one expected, its name is the message's last
// bytes, nothing else is created and every other file is untouched.
void runPipedCases(const std::vector<PipedCase>& cases) {
  for (const PipedCase& c : cases) {
    const auto input = decode(c.codePage, c.input);
    const auto output = decode(c.codePage, c.output);
    if (!input || !output) {
      ADD_FAILURE() << c.what << ": not text in code page " << c.codePage;
      continue;
    }
    tidyline::testing::TempDir temp;
    writeFile(temp.path() / *input, "a\nb");
    for (const std::wstring& other : c.others) writeFile(temp.path() / other, "x\ry");
    tidyline::testing::ChildResult r = tidyline::testing::Child(temp.path(), {}).finish(c.piped);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out;
    EXPECT_EQ(r.out, kPrompt + kDone + c.output) << c.what;
    EXPECT_EQ(readFile(temp.path() / *output), "a\r\nb") << c.what;
    EXPECT_EQ(readFile(temp.path() / *input), "a\nb") << c.what;
    for (const std::wstring& other : c.others)
      EXPECT_EQ(readFile(temp.path() / other), "x\ry") << c.what << ": another file";
    std::vector<std::wstring> expected = c.others;
    expected.push_back(*input);
    expected.push_back(*output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(temp.path()), expected) << c.what << ": nothing else is created";
  }
}

// A piped name that is UTF-8 holding a character beyond ASCII is read as
// UTF-8; the message repeats the bytes piped in.
TEST(WindowsPipedNames, Utf8BeyondAsciiIsReadAsUtf8) {
  const std::string cut = "c.t" + std::string(56, 'x');
  runPipedCases({
      {"UTF-8", "caf\xC3\xA9.txt", CP_UTF8, "caf\xC3\xA9.txt\r\n", "caf\xC3\xA9 (tidyline).txt"},
      {"UTF-8, 4 bytes", "\xF0\x9F\x98\x80.txt", CP_UTF8, "\xF0\x9F\x98\x80.txt\n",
       "\xF0\x9F\x98\x80 (tidyline).txt"},
      {"UTF-8 cut by the limit", cut, CP_UTF8, cut + "\xC3\xA9\n", "c (tidyline).txt"},
  });
}

// Any other piped name is read in the ANSI code page, as it always was.
TEST(WindowsPipedNames, OtherNamesAreReadInTheAnsiCodePage) {
  const std::string letter = ansiLetter();
  if (letter.empty()) GTEST_SKIP() << "the ANSI code page, " << GetACP() << ", is UTF-8";
  runPipedCases({
      {"ANSI", "caf" + letter + ".txt", CP_ACP, "caf" + letter + ".txt\r\n",
       "caf" + letter + " (tidyline).txt"},
      {"ANSI that is UTF-8 in part", "r\xC3\xA9sum" + letter + ".txt", CP_ACP,
       "r\xC3\xA9sum" + letter + ".txt\n", "r\xC3\xA9sum" + letter + " (tidyline).txt"},
      {"ASCII", "notes.txt", CP_ACP, "notes.txt\r\n", "notes (tidyline).txt"},
  });
  // A name ending in a byte that begins UTF-8 (é in 1252) is ANSI: shorter
  // than the limit, it can't end in a character cut short.
  if (decode(CP_ACP, "\xE9") == std::wstring(L"\u00E9")) {
    runPipedCases({{"ANSI ending in a byte that begins UTF-8", "notes.caf\xE9", CP_ACP,
                    "notes.caf\xE9\n", "notes (tidyline).txt"}});
  }
}

// A byte-order mark at the start of a piped name (older Notepad, PowerShell
// 5.1's UTF-8) is no part of the name, nor of the message.
TEST(WindowsPipedNames, AByteOrderMarkIsNoPartOfTheName) {
  runPipedCases({
      {"ASCII", "notes.txt", CP_UTF8, "\xEF\xBB\xBFnotes.txt\r\n", "notes (tidyline).txt"},
      {"UTF-8", "caf\xC3\xA9.txt", CP_UTF8,
       "\xEF\xBB\xBF"
       "caf\xC3\xA9.txt\r\n",
       "caf\xC3\xA9 (tidyline).txt"},
  });
}

// One piped line is read once, in one code page, and where it reads both as
// UTF-8 and in the ANSI code page, the reading that names a file wins.
TEST(WindowsPipedNames, OneLineOneReading) {
  if (GetACP() != 1252) GTEST_SKIP() << "the cases are bytes of code page 1252, not " << GetACP();
  const std::string full = "a." + std::string(57, 'x') + "\xE9";  // 60 bytes, é last
  runPipedCases({
      // Only a line that went on past the limit can end in a character cut
      // short; and a last byte that begins UTF-8 is no sign of UTF-8.
      {"60 bytes, E9 last", full, 1252, full + "\n", "a (tidyline).txt"},
      {"61 bytes, E9 the 60th", full, 1252, full + "z\n", "a (tidyline).txt"},
      // The copy's name comes from the input's reading: C3 A9 before the '.'
      // is not read as UTF-8 on its own, and a file of that name is left alone.
      {"UTF-8 up to the '.' only",
       "\xC3\xA9.\xE9",
       1252,
       "\xC3\xA9.\xE9\r\n",
       "\xC3\xA9 (tidyline).txt",
       {L"\u00E9 (tidyline).txt"}},
      // C3 A9 78 is "\u00C3\u00A9x" in 1252 and "\u00E9x" in UTF-8.
      {"both ways, the ANSI file there", "\xC3\xA9x.txt", 1252, "\xC3\xA9x.txt\n",
       "\xC3\xA9x (tidyline).txt"},
      {"both ways, the UTF-8 file there", "\xC3\xA9x.txt", CP_UTF8, "\xC3\xA9x.txt\n",
       "\xC3\xA9x (tidyline).txt"},
      {"both ways, both there",
       "\xC3\xA9x.txt",
       CP_UTF8,
       "\xC3\xA9x.txt\n",
       "\xC3\xA9x (tidyline).txt",
       {L"\u00C3\u00A9x.txt"}},
  });
}

// Quotes around a piped name (Explorer's "Copy as path" adds them) are no
// part of it, nor of the copy's name.
TEST(WindowsPipedNames, QuotesAroundTheNameAreNoPartOfIt) {
  runPipedCases({
      {"a blank inside", "my notes.txt", CP_UTF8, "\"my notes.txt\"\r\n",
       "my notes (tidyline).txt"},
      {"UTF-8", "caf\xC3\xA9 1.txt", CP_UTF8, "\"caf\xC3\xA9 1.txt\"\n",
       "caf\xC3\xA9 1 (tidyline).txt"},
  });
}

// A name that can't be opened is repeated as it was piped in.
TEST(WindowsPipedNames, RefusalsRepeatTheName) {
  // Control characters too, raw: only a console shows them as symbols.
  // A quote that doesn't go round the whole name stays in it, where no
  // Windows name has one.
  const std::string names[] = {"missing\\caf\xC3\xA9.txt",
                               "missing\\caf\xE9.txt",
                               "missing\\a\tb.txt\r",
                               "\"a b.txt",
                               "a b.txt\"",
                               "\"a\"b.txt"};
  for (const std::string& name : names) {
    tidyline::testing::TempDir temp;
    // Without a line break after it: a CR at the end stays in the name.
    tidyline::testing::ChildResult r = tidyline::testing::Child(temp.path(), {}).finish(name);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, kPrompt + "*** Couldn't open " + name + " ***") << name;
    EXPECT_TRUE(fs::is_empty(temp.path())) << name;
  }
}

// `text` as a UTF-16 file holds it: its byte-order mark, then each unit,
// little- or big-endian.
std::string utf16File(const std::wstring& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A name file in UTF-16 (what PowerShell 5.1's `>` writes, or `cmd /u`'s
// echo, without a byte-order mark) holds no name the program can read,
// whatever its bytes before the first NUL: the run refuses it and creates
// nothing.
TEST(WindowsPipedNames, Utf16NameFilesAreRefused) {
  struct Case {
    const char* what;
    std::string piped;
    std::string message;
  };
  const Case cases[] = {
      // FF FE E5 65 2C 67 2E 00: a '.' before the first NUL.
      {"little-endian, CJK", utf16File(L"\u65E5\u672C.txt\r\n", false),
       "*** Couldn't open \xFF\xFE\xE5\x65\x2C\x67\x2E ***"},
      // FE FF 4E 2E 00 2E: a character whose second byte is a '.'.
      {"big-endian, CJK", utf16File(L"\u4E2E.txt\r\n", true), "*** Couldn't open \xFE\xFFN. ***"},
      // The first NUL comes before any '.'.
      {"little-endian, ASCII", utf16File(L"notes.txt\r\n", false), "*** Invalid file name! ***"},
      {"big-endian, ASCII", utf16File(L"notes.txt\r\n", true), "*** Invalid file name! ***"},
      // Without a byte-order mark, as `cmd /u` echoes: the NULs give it away.
      {"little-endian, CJK, no mark", utf16File(L"\u65E5\u672C.txt\r\n", false).substr(2),
       "*** Couldn't open \xE5\x65\x2C\x67\x2E ***"},
      {"big-endian, CJK, no mark", utf16File(L"\u4E2E.txt\r\n", true).substr(2),
       "*** Couldn't open N. ***"},
  };
  for (const Case& c : cases) {
    tidyline::testing::TempDir temp;
    tidyline::testing::ChildResult r = tidyline::testing::Child(temp.path(), {}).finish(c.piped);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
    EXPECT_EQ(r.out, kPrompt + c.message) << c.what;
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.what << ": nothing is created";
  }
}

// Names as Windows users type them.
TEST_F(ProcessTest, WindowsPathsAndDriveLetters) {
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "data.old");
  writeFile("sub/notes.txt", "a\nb");
  writeFile("data.old/notes.txt", "c\rd");
  Result r = run("sub\\notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "sub\\notes (tidyline).txt");
  EXPECT_EQ(readFile("sub/notes (tidyline).txt"), "a\r\nb");

  // A name with a drive letter, relative to that drive's current directory
  // (the test directory: an absolute name would pass the 60 characters); its
  // first '.' is the directory's.
  const std::string drive = fs::absolute(dir_).string().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << drive;
  r = run(drive + "data.old\\notes.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + drive + "data (tidyline).txt");
  EXPECT_EQ(readFile("data (tidyline).txt"), "c\r\nd");
}

// A device is never the same file as the output: the input NUL reads as
// empty, as /dev/null does on POSIX.
TEST_F(ProcessTest, WindowsDeviceNames) {
  fs::create_directory(dir_ / "sub");
  const std::pair<std::string, std::string> cases[] = {
      {"NUL.txt", "NUL (tidyline).txt"},
      {"sub\\nul.txt", "sub\\nul (tidyline).txt"},
  };
  for (const auto& [typed, output] : cases) {
    Result r = run(typed + "\n");
    EXPECT_EQ(r.status, 0) << typed;
    EXPECT_EQ(r.out, kPrompt + kDone + output) << typed;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"NUL (tidyline).txt", "sub"}));
  EXPECT_EQ(readFile("NUL (tidyline).txt"), "");
  EXPECT_EQ(readFile("sub/nul (tidyline).txt"), "");
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "nul (tidyline).txt"));
}

TEST_F(ProcessTest, WindowsNamesIgnoreCase) {
  writeFile("notes.txt", "x\ny");
  writeFile("NOTES (TIDYLINE).TXT", "an old copy");
  Result r = run("Notes.TXT\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompt + kDone + "Notes (tidyline).txt");
  // The existing copy, whatever the case of its name, is the one replaced.
  EXPECT_EQ(listing(), (std::vector<std::string>{"NOTES (TIDYLINE).TXT", "notes.txt"}));
  EXPECT_EQ(readFile("NOTES (TIDYLINE).TXT"), "x\r\ny");
  // And an output that is the input in another case is refused.
  fs::remove(dir_ / "NOTES (TIDYLINE).TXT");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "Twin (TIDYLINE).txt");
  fs::create_hard_link(dir_ / "notes.txt", dir_ / "twin.txt");
  r = run("TWIN.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "*** Couldn't open TWIN (tidyline).txt ***");
  EXPECT_EQ(readFile("notes.txt"), "x\ny");
}

}  // namespace
