#include <gtest/gtest.h>

#include <string>

#include "textio/typed_name-win32.h"

namespace tidyline {
namespace {

TEST(TypedName, CodePageAndWideName) {
  // Names of the full length, the last character cut by the limit.
  const std::string x56 = "a." + std::string(54, 'x'), x58 = x56 + "xx", x59 = x58 + "x";
  const std::wstring wx56 = L"a." + std::wstring(54, L'x'), wx58 = wx56 + L"xx", wx59 = wx58 + L"x";
  struct Case {
    const char* what;
    std::string typed;
    bool onConsole;
    UINT codePage;  // 0: the ANSI code page
    std::wstring wide;
  };
  const Case cases[] = {
      {"typed on the console: UTF-8", "caf\xC3\xA9.txt", true, CP_UTF8, L"caf\u00E9.txt"},
      {"piped, UTF-8 beyond ASCII", "caf\xC3\xA9.txt", false, CP_UTF8, L"caf\u00E9.txt"},
      {"piped, four bytes", "\xF0\x9F\x98\x80.txt", false, CP_UTF8, L"\U0001F600.txt"},
      {"piped, ASCII", "notes.txt", false, 0, L"notes.txt"},
      {"cut inside the last character", x58 + "\xE6\x97", true, CP_UTF8, wx58},
      {"piped and cut", x58 + "\xE6\x97", false, CP_UTF8, wx58},
      {"piped, cut after a character", x56 + "\xC3\xA9\xE6\x97", false, CP_UTF8, wx56 + L"\u00E9"},
      // At the full length a last byte that begins UTF-8 is taken for a cut
      // character; in a shorter name it is ANSI (see below).
      {"piped, only a cut character beyond ASCII", x59 + "\xE9", false, CP_UTF8, wx59},
  };
  for (const Case& c : cases) {
    TypedName name(c.typed.c_str(), c.onConsole);
    EXPECT_EQ(name.codePage(), c.codePage != 0 ? c.codePage : GetACP()) << c.what;
    ASSERT_NE(name.wide(), nullptr) << c.what;
    EXPECT_EQ(std::wstring(name.wide()), c.wide) << c.what;
  }
}

TEST(TypedName, PipedBytesThatAreNoUtf8AreReadInTheAnsiCodePage) {
  const std::string names[] = {"caf\xE9.txt", "notes.caf\xE9", "r\xC3\xA9sum\xE9.txt",
                               "\xC0\xAE.txt", "\xED\xA0\x80.txt"};
  for (const std::string& typed : names) {
    EXPECT_FALSE(isUtf8BeyondAscii(typed.data(), typed.size(), false)) << typed;
    EXPECT_EQ(TypedName(typed.c_str(), false).codePage(), GetACP()) << typed;
  }
}

TEST(TypedName, BytesThatAreNoCharacterAreNoName) {
  // Invalid UTF-8 typed on the console can't come from the console, but is
  // refused all the same rather than guessed at.
  EXPECT_EQ(TypedName("a\xFF.txt", true).wide(), nullptr);
}

TEST(TypedName, WithoutCutCharacter) {
  struct Case {
    UINT codePage;
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {CP_UTF8, "ab", 2},
      {CP_UTF8, "a\xC5", 1},
      {CP_UTF8, "a\xC5\x82", 3},
      {CP_UTF8, "a\xF0\x9F\x98", 1},
      {CP_UTF8, "a\xF0\x9F\x98\x80", 5},
      {932, "a\x93", 1},  // the first byte of a double-byte character
      {932, "\x93\xFA", 2},
      {932, "\x95\x5C\x83", 2},  // a trail byte that is also a lead byte, then a cut lead
      {1252, "a\xE9", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withoutCutCharacter(c.codePage, c.text.data(), c.text.size()), c.kept)
        << c.codePage << " " << c.text;
}

TEST(TypedName, TextForTheConsole) {
  struct Case {
    UINT codePage;
    std::string text;
    std::wstring shown;
    std::size_t tail;
  };
  const Case cases[] = {
      {CP_UTF8, "Done! \xC5\x82 (tidyline).txt", L"Done! \u0142 (tidyline).txt", 0},
      {CP_UTF8, "open a.t\xF0\x9F\x98 ***", L"open a.t ***", 0},  // cut by the limit
      {CP_UTF8, "a\xF0\x9F", L"a", 2},                            // the rest comes next
      {CP_UTF8, "a\x80z", L"a\uFFFDz", 0},
      {1252, "caf\xE9 ***", L"caf\u00E9 ***", 0},
      {932, "\x93\xFA \x93 ***", L"\u65E5  ***", 0},
      {932, "a\x93", L"a", 1},
  };
  for (const Case& c : cases) {
    std::wstring shown = L">";
    EXPECT_EQ(appendForConsole(c.codePage, c.text.data(), c.text.size(), shown), c.tail) << c.text;
    EXPECT_EQ(shown, L">" + c.shown) << c.text;
  }
}

}  // namespace
}  // namespace tidyline
