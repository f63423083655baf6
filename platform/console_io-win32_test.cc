#include "platform/console_io-win32.h"

#include <gtest/gtest.h>

#include <string>

namespace tidyline {
namespace {

TEST(ConsoleText, TextForTheConsole) {
  struct Case {
    UINT codePage;
    std::string text;
    std::wstring shown;
    std::size_t tail;
  };
  const Case cases[] = {
      {CP_UTF8, "Done! \xC5\x82 (tidyline).txt", L"Done! \u0142 (tidyline).txt", 0},
      {CP_UTF8, "a\xF0\x9F", L"a", 2},  // the rest comes next
      // Bytes that are no character, one U+FFFD for each: a byte that begins
      // none, and the first bytes of one that the next byte doesn't continue.
      {CP_UTF8, "a\x80z", L"a\uFFFDz", 0},
      {CP_UTF8, "caf\xE9.txt ***", L"caf\uFFFD.txt ***", 0},
      {CP_UTF8, "open a.t\xF0\x9F\x98 ***", L"open a.t\uFFFD ***", 0},
      {CP_UTF8, "\xE6\x97\xE6\x97\xA5", L"\uFFFD\u65E5", 0},
      {1252, "caf\xE9 ***", L"caf\u00E9 ***", 0},
      {932, "\x93\xFA \x93 ***", L"\u65E5 \uFFFD ***", 0},
      {932, "a\x93", L"a", 1},
      // Control characters that are no line break show as symbols.
      {CP_UTF8, "x\r\ny\n", L"x\r\ny\n", 0},
      {CP_UTF8, "open a\tb.txt\r ***", L"open a\u2409b.txt\u240D ***", 0},
      {CP_UTF8, "\x1B[2J\b\a\x7F.", L"\u241B[2J\u2408\u2407\u2421.", 0},
      {1252, "caf\xE9\t", L"caf\u00E9\u2409", 0},
      {CP_UTF8, "x\r", L"x", 1},  // a line break's LF may come next
      // C1 control characters (NEL, CSI) show as ESC's symbol and the
      // character that follows ESC in their 7-bit form.
      {CP_UTF8,
       "a\xC2\x85"
       "b\xC2\x9B"
       "2J.",
       L"a\u241BEb\u241B[2J.", 0},
      {CP_UTF8, "\xC2\x80\xC2\x9F\xC2\xA0", L"\u241B@\u241B_\u00A0", 0},
      {CP_UTF8, "a\xC2", L"a", 1},
      // In 1252, 85 and 9B are characters; 81 and 9D are C1 controls.
      {1252, "\x85\x9B\x81\x9D", L"\u2026\u203A\u241BA\u241B]", 0},
  };
  for (const Case& c : cases) {
    std::wstring shown = L">";
    EXPECT_EQ(appendForConsole(c.codePage, c.text.data(), c.text.size(), shown), c.tail) << c.text;
    EXPECT_EQ(shown, L">" + c.shown) << c.text;
  }
}

}  // namespace
}  // namespace tidyline
