#include "textio/line_breaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "textio/testing/translation_model.h"

namespace tidyline {
namespace {

// Texts for the sixteen-byte groups of the vector routine: an LF at every
// place 0 to 16 of a group (16 meaning none), two or more LFs in one group,
// each at every length 0 to 48, so that groups end everywhere in the text.
std::vector<std::string> groupTexts() {
  using namespace std::string_literals;
  std::vector<std::string> bases;
  for (std::size_t at = 0; at <= 16; ++at) {
    std::string text(48, static_cast<char>('a' + at));
    if (at < 16) {
      for (std::size_t group = 0; group < 3; ++group) text[group * 16 + at] = '\n';
    }
    bases.push_back(text);
  }
  bases.push_back(std::string(48, '\n'));
  bases.push_back("\n\nab\ncd\r\nef\n\x1A\n\0gh\n\n\n\nij\nklmno\n\npqrstuvwxyz\r\r\n0\n"s);
  bases.push_back("0123456789abcde\n\n123456789abcdef\n0\n23456789abcde\n");
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length) {
      texts.push_back(base.substr(0, length));
      // The same text starting one byte later in its group.
      if (length != 0) texts.push_back(base.substr(1, length - 1));
    }
  }
  return texts;
}

// With guard bytes after the end it returns: it may write kExpandLfSlack of
// them, and no more.
TEST(LineBreaks, ExpandLfByteByByteFollowsTheModel) {
  constexpr std::size_t kGuard = 32;
  for (const std::string& text : groupTexts()) {
    const std::string expected = testing::modelWrite(text);
    std::string out(2 * text.size() + kGuard, '#');
    char* end = expandLfByteByByte(text.data(), text.size(), out.data());
    std::size_t size = static_cast<std::size_t>(end - out.data());
    ASSERT_EQ(out.substr(0, size), expected) << ::testing::PrintToString(text);
    EXPECT_EQ(out.substr(size + kExpandLfSlack),
              std::string(out.size() - size - kExpandLfSlack, '#'))
        << ::testing::PrintToString(text);
  }
}

// The vector routine against the byte-by-byte one, with guard bytes after the
// end it returns: it may write kExpandLfSlack of them, and no more.
TEST(LineBreaks, ExpandLfSse2MatchesByteByByte) {
#ifndef TIDYLINE_SSE2
  GTEST_SKIP() << "built without the SSE2 routine";
#else
  constexpr std::size_t kGuard = 32;
  std::size_t mostPastTheEnd = 0;
  for (const std::string& text : groupTexts()) {
    std::string expected(2 * text.size(), '\0');
    expected.resize(static_cast<std::size_t>(
        expandLfByteByByte(text.data(), text.size(), expected.data()) - expected.data()));
    // Two fillings, so that a byte written with the filling's own value shows.
    for (char filling : {'\xEE', '\x11'}) {
      std::string out(2 * text.size() + kGuard, filling);
      char* end = expandLfSse2(text.data(), text.size(), out.data());
      std::size_t size = static_cast<std::size_t>(end - out.data());
      ASSERT_EQ(out.substr(0, size), expected) << ::testing::PrintToString(text);
      std::size_t last = out.find_last_not_of(filling);
      if (last != std::string::npos && last >= size) {
        mostPastTheEnd = std::max(mostPastTheEnd, last + 1 - size);
      }
    }
  }
  EXPECT_EQ(mostPastTheEnd, kExpandLfSlack);
#endif
}

// Texts for the sixteen-byte groups of the vector join: a CR LF pair, a CR
// alone and CR CR LF at every place of a group, the pair across the end of
// a group among them, and every text of up to 40 bytes of CR, LF and a
// letter that a simple generator makes; each at every length.
std::vector<std::string> crGroupTexts() {
  std::vector<std::string> bases;
  for (const std::string& mark : {std::string("\r\n"), std::string("\r"), std::string("\r\r\n")}) {
    for (std::size_t at = 0; at <= 16; ++at) {
      std::string text(50, static_cast<char>('a' + at));
      for (std::size_t group = 0; group < 3; ++group)
        text.replace(group * 16 + at, mark.size(), mark);
      bases.push_back(text.substr(0, 50));
    }
  }
  std::uint32_t state = 1;
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (int j = 0; j < 40; ++j) {
      state = state * 1103515245u + 12345u;
      text += "\r\na"[(state >> 16) % 3];
    }
    bases.push_back(text);
  }
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length)
      texts.push_back(base.substr(0, length));
  }
  return texts;
}

// In place, and copied to a place before the bytes (as the vector join hands
// them on), with guard bytes after the range: nothing is written past the
// count returned but within the range, and nothing past the range at all.
// The guard bytes are LFs, which a CR that ends the range must not pair with.
TEST(LineBreaks, JoinCrLfByteByByteFollowsTheModel) {
  constexpr std::size_t kGuard = 32;
  std::vector<std::string> texts = {
      "",       "\r",           "\n",     "\r\n",         "\n\r",
      "\r\r\n", "a\r\nb\rc\nd", "\r\r\r", "ab\r\n\r\n\r", "x\ry\r\n\n\r",
  };
  for (const std::string& text : crGroupTexts()) texts.push_back(text);
  for (const std::string& text : texts) {
    const std::string expected = testing::modelRead(text);
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      std::string buffer = std::string(before, '#') + text + std::string(kGuard, '\n');
      char* end = joinCrLfByteByByte(buffer.data() + before, text.size(), buffer.data());
      std::size_t size = static_cast<std::size_t>(end - buffer.data());
      ASSERT_EQ(buffer.substr(0, size), expected)
          << ::testing::PrintToString(text) << ", moved " << before;
      EXPECT_EQ(buffer.substr(before + text.size()), std::string(kGuard, '\n'))
          << ::testing::PrintToString(text) << ", moved " << before;
    }
    std::string inPlace = text;
    inPlace.resize(joinCrLfByteByByte(inPlace.data(), inPlace.size()));
    EXPECT_EQ(inPlace, expected) << ::testing::PrintToString(text);
  }
}

// The vector join against the plain one, in place, with guard bytes after
// the range: it writes nothing past the count it returns but within the
// range, and nothing past the range at all.
TEST(LineBreaks, JoinCrLfSse2MatchesByteByByte) {
#ifndef TIDYLINE_SSE2
  GTEST_SKIP() << "built without the SSE2 routine";
#else
  constexpr std::size_t kGuard = 32;
  int pairs = 0;
  for (const std::string& text : crGroupTexts()) {
    std::string expected = text;
    expected.resize(joinCrLfByteByByte(expected.data(), expected.size()));
    pairs += static_cast<int>(text.size() - expected.size());
    std::string buffer = text + std::string(kGuard, '\n');
    std::size_t size = joinCrLfSse2(buffer.data(), text.size());
    ASSERT_EQ(buffer.substr(0, size), expected) << ::testing::PrintToString(text);
    EXPECT_EQ(buffer.substr(text.size()), std::string(kGuard, '\n'))
        << ::testing::PrintToString(text);
  }
  EXPECT_GT(pairs, 1000) << "the texts hold pairs to join";
#endif
}

}  // namespace
}  // namespace tidyline
