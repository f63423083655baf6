#include "platform/code_page-win32.h"

#include <gtest/gtest.h>

#include <string>

namespace tidyline {
namespace {

TEST(CodePage, WithoutCutCharacter) {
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

}  // namespace
}  // namespace tidyline
