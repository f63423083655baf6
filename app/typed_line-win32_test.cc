#include "app/typed_line-win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/testing/dialogue_run.h"
#include "app/typed_line.h"

namespace tidyline {
namespace {

TEST(TypedLineReading, OneReadingOfTheLine) {
  // Lines of the full length, the last character cut by the limit when the
  // line went on past it.
  const std::string x56 = "a." + std::string(54, 'x'), x58 = x56 + "xx", x59 = x58 + "x";
  const std::wstring wx56 = L"a." + std::wstring(54, L'x'), wx58 = wx56 + L"xx", wx59 = wx58 + L"x";
  struct Case {
    const char* what;
    std::string line;
    bool cut;
    bool onConsole;
    UINT ansiCodePage;
    std::vector<std::wstring> existing;  // the files that are there
    UINT codePage;                       // the code page the line is read in
    std::wstring name;
    std::size_t skipped = 0;
    std::size_t skippedAtEnd = 0;
  };
  const Case cases[] = {
      {"typed on the console: UTF-8",
       "caf\xC3\xA9.txt",
       false,
       true,
       1252,
       {},
       CP_UTF8,
       L"caf\u00E9.txt"},
      {"typed on the console, a name that also reads in ANSI",
       "\xC3\xA9x.txt",
       false,
       true,
       1252,
       {L"\u00C3\u00A9x.txt"},
       CP_UTF8,
       L"\u00E9x.txt"},
      {"piped, UTF-8 beyond ASCII",
       "caf\xC3\xA9.txt",
       false,
       false,
       1252,
       {},
       CP_UTF8,
       L"caf\u00E9.txt"},
      {"piped, four bytes",
       "\xF0\x9F\x98\x80.txt",
       false,
       false,
       1252,
       {},
       CP_UTF8,
       L"\U0001F600.txt"},
      {"piped, ASCII", "notes.txt", false, false, 1252, {}, 1252, L"notes.txt"},
      {"piped, no UTF-8", "caf\xE9.txt", false, false, 1252, {}, 1252, L"caf\u00E9.txt"},
      {"piped, UTF-8 in part",
       "r\xC3\xA9sum\xE9.txt",
       false,
       false,
       1252,
       {},
       1252,
       L"r\u00C3\u00A9sum\u00E9.txt"},
      {"piped, UTF-8 written too long",
       "\xC0\xAE.txt",
       false,
       false,
       1252,
       {},
       1252,
       L"\u00C0\u00AE.txt"},
      {"piped, half a surrogate pair",
       "\xED\xA0\x80.txt",
       false,
       false,
       1252,
       {},
       1252,
       L"\u00ED\u00A0\u20AC.txt"},
      // One line, one reading: the part before the '.' alone would read as UTF-8.
      {"piped, UTF-8 up to the '.' only",
       "\xC3\xA9.\xE9",
       false,
       false,
       1252,
       {},
       1252,
       L"\u00C3\u00A9.\u00E9"},
      // A byte-order mark says UTF-8 and is no part of the name.
      {"piped after a byte-order mark",
       "\xEF\xBB\xBFnotes.txt",
       false,
       false,
       1252,
       {},
       CP_UTF8,
       L"notes.txt",
       3},
      {"piped after a byte-order mark, UTF-8",
       "\xEF\xBB\xBF\xC3\xA9.txt",
       false,
       false,
       1252,
       {L"\u00C3\u00A9.txt"},
       CP_UTF8,
       L"\u00E9.txt",
       3},
      // Bytes that read both ways: the reading that names a file wins.
      {"both ways, neither there",
       "\xC3\xA9x.txt",
       false,
       false,
       1252,
       {},
       CP_UTF8,
       L"\u00E9x.txt"},
      {"both ways, the ANSI one there",
       "\xC3\xA9x.txt",
       false,
       false,
       1252,
       {L"\u00C3\u00A9x.txt"},
       1252,
       L"\u00C3\u00A9x.txt"},
      {"both ways, the UTF-8 one there",
       "\xC3\xA9x.txt",
       false,
       false,
       1252,
       {L"\u00E9x.txt"},
       CP_UTF8,
       L"\u00E9x.txt"},
      {"both ways, both there",
       "\xC3\xA9x.txt",
       false,
       false,
       1252,
       {L"\u00E9x.txt", L"\u00C3\u00A9x.txt"},
       CP_UTF8,
       L"\u00E9x.txt"},
      // The cut: only a line that went on ends in a character cut short, and
      // the bytes kept decide.
      {"typed, cut inside the last character",
       x58 + "\xE6\x97",
       true,
       true,
       1252,
       {},
       CP_UTF8,
       wx58},
      {"piped, cut after a UTF-8 character",
       x56 + "\xC3\xA9\xE6\x97",
       true,
       false,
       1252,
       {},
       CP_UTF8,
       wx56 + L"\u00E9"},
      {"piped, full length, not cut, ending in a byte that begins UTF-8",
       x59 + "\xE9",
       false,
       false,
       1252,
       {},
       1252,
       wx59 + L"\u00E9"},
      {"piped and cut, only the cut byte beyond ASCII",
       x59 + "\xE9",
       true,
       false,
       1252,
       {},
       1252,
       wx59 + L"\u00E9"},
      {"piped and cut, the name without the cut byte there",
       x59 + "\xE9",
       true,
       false,
       1252,
       {wx59},
       CP_UTF8,
       wx59},
      {"piped and cut after ASCII",
       x58 + "\xE6\x97",
       true,
       false,
       1252,
       {},
       1252,
       wx58 + L"\u00E6\u2014"},
      {"932, full length, a half-width katakana last",
       x59 + "\xC3",
       false,
       false,
       932,
       {},
       932,
       wx59 + L"\uFF83"},
      {"932, cut after a half-width katakana",
       x59 + "\xC3",
       true,
       false,
       932,
       {},
       932,
       wx59 + L"\uFF83"},
      {"932, cut inside a double-byte character", x59 + "\x93", true, false, 932, {}, 932, wx59},
      // Between quotes, as a file dropped on the console types its path: the
      // name is what they hold, however it is read.
      {"typed between quotes",
       "\"C:\\My notes\\todo.txt\"",
       false,
       true,
       1252,
       {},
       CP_UTF8,
       L"C:\\My notes\\todo.txt",
       1,
       1},
      {"piped between quotes, ANSI",
       "\"caf\xE9 1.txt\"",
       false,
       false,
       1252,
       {},
       1252,
       L"caf\u00E9 1.txt",
       1,
       1},
      {"piped between quotes after a byte-order mark",
       "\xEF\xBB\xBF\"a b.txt\"",
       false,
       false,
       1252,
       {},
       CP_UTF8,
       L"a b.txt",
       4,
       1},
      {"quotes around quotes", "\"a\".\"b\"", false, true, 1252, {}, CP_UTF8, L"a\".\"b", 1, 1},
      // Blanks around the quotes are no part of the name: cmd's `echo "a b.txt" |`
      // writes one after the closing quote.
      {"piped between quotes, a blank after",
       "\"my notes.txt\" ",
       false,
       false,
       1252,
       {},
       1252,
       L"my notes.txt",
       1,
       2},
      {"typed between quotes, blanks and tabs around",
       " \t\"a b.txt\"\t  ",
       false,
       true,
       1252,
       {},
       CP_UTF8,
       L"a b.txt",
       3,
       4},
      {"blanks inside the quotes are the name's",
       "\" a.txt \"",
       false,
       true,
       1252,
       {},
       CP_UTF8,
       L" a.txt ",
       1,
       1},
      {"a quote and blanks", "\"  ", false, true, 1252, {}, CP_UTF8, L"\"  "},
      {"blanks after a name with no opening quote",
       "a.txt\" ",
       false,
       true,
       1252,
       {},
       CP_UTF8,
       L"a.txt\" "},
      // The limit falls after the closing quote: nothing is cut short.
      {"typed between quotes, the closing one the last byte",
       "\"" + x58 + "\"",
       true,
       true,
       1252,
       {},
       CP_UTF8,
       wx58,
       1,
       1},
      // Any other quote is part of the line, which no Windows name is.
      {"an opening quote alone", "\"a.txt", false, true, 1252, {}, CP_UTF8, L"\"a.txt"},
      {"a closing quote alone", "a.txt\"", false, true, 1252, {}, CP_UTF8, L"a.txt\""},
      {"one quote", "\"", false, true, 1252, {}, CP_UTF8, L"\""},
      {"an opening quote, cut inside the last character",
       "\"" + x56 + "x\xE6\x97",
       true,
       true,
       1252,
       {},
       CP_UTF8,
       L"\"" + wx56 + L"x"},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> asked;
    const LineReading reading = readTypedLine(
        c.line.data(), c.line.size(), c.cut, c.onConsole, c.ansiCodePage,
        [&](const std::wstring& name) {
          asked.push_back(name);
          return std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
        });
    EXPECT_EQ(reading.codePage, c.codePage) << c.what;
    EXPECT_TRUE(reading.decoded) << c.what;
    EXPECT_EQ(reading.name, c.name) << c.what;
    EXPECT_EQ(reading.skipped, c.skipped) << c.what;
    EXPECT_EQ(reading.skippedAtEnd, c.skippedAtEnd) << c.what;
    // The file system is asked only when the readings differ.
    const bool ascii = std::all_of(c.line.begin(), c.line.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii || c.onConsole) {
      EXPECT_TRUE(asked.empty()) << c.what;
    }
  }
}

TEST(TypedLineReading, BytesThatAreNoCharacterAreNoName) {
  struct Case {
    const char* what;
    std::string line;
    bool onConsole;
    bool cut = false;
  };
  // Invalid UTF-8 typed on the console can't come from the console, but is
  // refused all the same rather than guessed at; after a byte-order mark
  // only UTF-8 is read. A line that begins with a UTF-16 byte-order mark is
  // the start of a UTF-16 name, cut at its first NUL: its bytes read in the
  // ANSI code page are no name that was meant.
  const Case cases[] = {
      {"typed on the console", "a\xFF.txt", true},
      {"piped after a byte-order mark",
       "\xEF\xBB\xBF"
       "caf\xE9.txt",
       false},
      {"piped UTF-16, little-endian", "\xFF\xFE\xE5\x65\x2C\x67\x2E", false},
      {"piped UTF-16, big-endian", "\xFE\xFF\x4E\x2E", false},
      // The closing quote ends the name: what comes before it is never a
      // character the limit cut short.
      {"typed between quotes and cut, a lead byte before the closing quote",
       "\"a." + std::string(55, 'x') + "\xC3\"", true, true},
  };
  // Whatever files there are.
  for (const bool everythingExists : {false, true}) {
    auto exists = [everythingExists](const std::wstring&) { return everythingExists; };
    for (const Case& c : cases) {
      EXPECT_FALSE(
          readTypedLine(c.line.data(), c.line.size(), c.cut, c.onConsole, 1252, exists).decoded)
          << c.what << (everythingExists ? ", every name there" : "");
    }
  }
}

// The dialogue reads the line as the platform's standard input hands it
// over, and tells the console the code page of a name beyond ASCII before a
// message repeats it.
TEST(TypedLine, TheKeyboardAndTheConsoleAreThoseGiven) {
  if (GetACP() != 1252) GTEST_SKIP() << "the cases are bytes of code page 1252, not " << GetACP();
  struct Case {
    const char* what;
    std::string line;
    bool onConsole;
    std::string message;
    std::vector<unsigned> shownIn;  // the code pages the console is told, in turn
  };
  const Case cases[] = {
      {"typed, bytes that are no UTF-8",
       "caf\xE9.txt",
       true,
       "*** Couldn't open caf\xE9.txt ***",
       {CP_UTF8}},
      {"piped, bytes that are no UTF-8",
       "caf\xE9.txt",
       false,
       "Done! Formatted file written to: caf\xE9 (tidyline).txt",
       {1252}},
      {"piped UTF-8",
       "caf\xC3\xA9.txt",
       false,
       "Done! Formatted file written to: caf\xC3\xA9 (tidyline).txt",
       {CP_UTF8}},
      {"piped ASCII",
       "notes.txt",
       false,
       "Done! Formatted file written to: notes (tidyline).txt",
       {}},
  };
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    platform.addFile("caf\xC3\xA9.txt", "text");  // the name in UTF-8, as opened
    platform.addFile("notes.txt", "text");
    const testing::DialogueRun run =
        testing::runDialogueWith(platform, c.line + "\n", {.typedOnConsole = c.onConsole});
    EXPECT_TRUE(run.screen.ends_with(c.message)) << c.what << ": " << run.screen;
    EXPECT_EQ(run.shownIn, c.shownIn) << c.what;
  }
}

// A line of exactly 60 bytes that ends in the first byte of a UTF-8
// character, the line break right after it, is not cut: the character is
// bytes that are no text, and the line is refused, not opened without them.
TEST(TypedLine, ALineThatEndsAtTheLimitIsNotCut) {
  const std::string name = std::string(55, 'n') + ".txt";
  const std::string line = name + "\xE4";
  testing::FakePlatform platform;
  platform.addFile(name, "a\rb");
  const testing::DialogueRun run =
      testing::runDialogueWith(platform, line + "\n", {.typedOnConsole = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.screen, testing::kPrompt + "*** Couldn't open " + line + " ***");
  EXPECT_FALSE(platform.exists(std::string(55, 'n') + " (tidyline).txt"));
  EXPECT_EQ(platform.contentOf(name), "a\rb");
}

// The names a line gives: those opened and those the messages show, the
// copy's made from the input's, without the quotes around the line.
TEST(TypedLine, NamesWithoutTheQuotesAround) {
  struct Case {
    std::string line;
    bool onConsole;
    std::string input;   // opened and shown
    std::string output;  // opened and shown
  };
  const Case cases[] = {
      {"\"C:\\My notes\\todo.txt\"", true, "C:\\My notes\\todo.txt",
       "C:\\My notes\\todo (tidyline).txt"},
      {"\"caf\xC3\xA9 1.txt\"", true, "caf\xC3\xA9 1.txt", "caf\xC3\xA9 1 (tidyline).txt"},
      {"\xEF\xBB\xBF\"a b.txt\"", false, "a b.txt", "a b (tidyline).txt"},
      {"\"a b.txt", true, "\"a b.txt", "\"a b (tidyline).txt"},
      {"a b.txt\"", false, "a b.txt\"", "a b (tidyline).txt"},
      {"\"my notes.txt\" ", false, "my notes.txt", "my notes (tidyline).txt"},
  };
  for (const Case& c : cases) {
    const TypedLine line(c.line.c_str(), {.cut = false, .typedOnConsole = c.onConsole});
    EXPECT_TRUE(line.readable()) << c.line;
    EXPECT_EQ(line.inputName(), c.input) << c.line;
    EXPECT_EQ(line.shownInput(), c.input) << c.line;
    EXPECT_EQ(line.outputName(), c.output) << c.line;
    EXPECT_EQ(line.shownOutput(), c.output) << c.line;
  }
}

// A character the limit cut is left out of the name a message repeats, as of
// the name opened: shown whole, its first bytes would be bytes that are no
// character. Only where the line went on past the limit, and only a
// character cut short in the code page the line is read in.
TEST(TypedLine, TheNameShownLeavesOutACharacterTheLimitCut) {
  if (GetACP() != 1252) GTEST_SKIP() << "the cases are bytes of code page 1252, not " << GetACP();
  const std::string x56 = "a." + std::string(54, 'x'), x57 = x56 + "x", x58 = x57 + "x",
                    x59 = x58 + "x";
  struct Case {
    const char* what;
    std::string line;  // the 60 bytes taken
    bool cut;
    bool onConsole;
    std::string shown;
  };
  const Case cases[] = {
      {"typed, cut inside a character", x58 + "\xE6\x97", true, true, x58},
      {"piped, cut inside a UTF-8 character", x56 + "\xC3\xA9\xE6\x97", true, false,
       x56 + "\xC3\xA9"},
      {"piped and cut, the last byte whole in 1252", x59 + "\xE9", true, false, x59 + "\xE9"},
      {"not cut: the byte stays, to show as no character", x59 + "\xE4", false, true, x59 + "\xE4"},
      // The closing quote ends the name: the byte before it is no character
      // the limit cut.
      {"between quotes, cut after the closing one", "\"" + x57 + "\xE6\"", true, true,
       x57 + "\xE6"},
  };
  for (const Case& c : cases) {
    const TypedLine line(c.line.c_str(), {.cut = c.cut, .typedOnConsole = c.onConsole});
    EXPECT_EQ(line.shownInput(), c.shown) << c.what;
    EXPECT_EQ(std::string(line.shownOutput()), "a (tidyline).txt") << c.what;
  }
}

}  // namespace
}  // namespace tidyline
