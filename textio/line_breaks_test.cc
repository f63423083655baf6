#include "textio/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/instruction_set.h"
#include "textio/testing/translation_model.h"

namespace tidyline {
namespace {

// Texts for the groups of the vector routines (sixteen bytes, thirty-two
// with AVX2): an LF at every place 0 to 32 of a group (32 meaning none), two
// or more LFs in one group, each at every length, so that groups end
// everywhere in the text.
std::vector<std::string> groupTexts() {
  using namespace std::string_literals;
  std::vector<std::string> bases;
  for (std::size_t group : {std::size_t{16}, std::size_t{32}}) {
    for (std::size_t at = 0; at <= group; ++at) {
      std::string text(3 * group, static_cast<char>('a' + at));
      if (at < group) {
        for (std::size_t place = at; place < text.size(); place += group) text[place] = '\n';
      }
      bases.push_back(text);
    }
  }
  bases.push_back(std::string(96, '\n'));
  bases.push_back("\n\nab\ncd\r\nef\n\x1A\n\0gh\n\n\n\nij\nklmno\n\npqrstuvwxyz\r\r\n0\n"s);
  bases.push_back("0123456789abcde\n\n123456789abcdef\n0\n23456789abcde\n0123456789abcdef"s +
                  "0123456789abcde\n\n"s);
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

// Texts for the groups of the vector joins: a CR LF pair, a CR alone and
// CR CR LF at every place of a group of sixteen and of thirty-two, the pair
// across the end of a group among them, and texts of CR, LF and a letter
// that a simple generator makes; each at every length.
std::vector<std::string> crGroupTexts() {
  std::vector<std::string> bases;
  for (std::size_t group : {std::size_t{16}, std::size_t{32}}) {
    for (const std::string& mark :
         {std::string("\r\n"), std::string("\r"), std::string("\r\r\n")}) {
      for (std::size_t at = 0; at <= group; ++at) {
        std::string text(3 * group + 2, static_cast<char>('a' + at));
        for (std::size_t place = at; place < 3 * group; place += group)
          text.replace(place, mark.size(), mark);
        bases.push_back(text.substr(0, 3 * group + 2));
      }
    }
  }
  std::uint32_t state = 1;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int j = 0; j < 80; ++j) {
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

// A vector form of the two translations, with the instruction set it needs.
struct VectorForm {
  InstructionSet set;
  char* (*join)(const char* in, std::size_t count, char* out);
  char* (*expand)(const char* in, std::size_t count, char* out);
};

std::vector<VectorForm> vectorForms() {
  return {
#ifdef TIDYLINE_SSE2
      {InstructionSet::sse2, joinCrLfSse2, expandLfSse2},
#endif
#ifdef TIDYLINE_AVX2
      {InstructionSet::avx2, joinCrLfAvx2, expandLfAvx2},
#endif
#ifdef TIDYLINE_NEON
      {InstructionSet::neon, joinCrLfNeon, expandLfNeon},
#endif
  };
}

void PrintTo(const VectorForm& form, std::ostream* out) { *out << instructionSetName(form.set); }

class VectorLineBreaks : public ::testing::TestWithParam<VectorForm> {
 protected:
  void SetUp() override {
    if (!canUse(GetParam().set))
      GTEST_SKIP() << "this processor has no " << instructionSetName(GetParam().set);
  }
};

// Against the byte-by-byte routine, with guard bytes after the end it
// returns: it may write kExpandLfSlack of them, and no more.
TEST_P(VectorLineBreaks, ExpandLfMatchesByteByByte) {
  constexpr std::size_t kGuard = 40;
  std::size_t mostPastTheEnd = 0;
  for (const std::string& text : groupTexts()) {
    std::string expected(2 * text.size(), '\0');
    expected.resize(static_cast<std::size_t>(
        expandLfByteByByte(text.data(), text.size(), expected.data()) - expected.data()));
    // Two fillings, so that a byte written with the filling's own value shows.
    for (char filling : {'\xEE', '\x11'}) {
      std::string out(2 * text.size() + kGuard, filling);
      char* end = GetParam().expand(text.data(), text.size(), out.data());
      std::size_t size = static_cast<std::size_t>(end - out.data());
      ASSERT_EQ(out.substr(0, size), expected) << ::testing::PrintToString(text);
      std::size_t last = out.find_last_not_of(filling);
      if (last != std::string::npos && last >= size) {
        mostPastTheEnd = std::max(mostPastTheEnd, last + 1 - size);
      }
    }
  }
  EXPECT_EQ(mostPastTheEnd, kExpandLfSlack);
}

// Against the byte-by-byte routine, in place and to a place before the
// bytes, with guard bytes after the range: nothing is written past the range
// at all.
TEST_P(VectorLineBreaks, JoinCrLfMatchesByteByByte) {
  constexpr std::size_t kGuard = 40;
  int pairs = 0;
  for (const std::string& text : crGroupTexts()) {
    std::string expected = text;
    expected.resize(joinCrLfByteByByte(expected.data(), expected.size()));
    pairs += static_cast<int>(text.size() - expected.size());
    for (std::size_t before : {std::size_t{0}, std::size_t{3}}) {
      std::string buffer = std::string(before, '#') + text + std::string(kGuard, '\n');
      char* end = GetParam().join(buffer.data() + before, text.size(), buffer.data());
      std::size_t size = static_cast<std::size_t>(end - buffer.data());
      ASSERT_EQ(buffer.substr(0, size), expected)
          << ::testing::PrintToString(text) << ", moved " << before;
      EXPECT_EQ(buffer.substr(before + text.size()), std::string(kGuard, '\n'))
          << ::testing::PrintToString(text) << ", moved " << before;
    }
  }
  EXPECT_GT(pairs, 1000) << "the texts hold pairs to join";
}

// The join the streams call, in place, with the first CR at every place of a
// group: it begins with the groups that end one byte before the end.
TEST_P(VectorLineBreaks, JoinCrLfInPlaceWhereverTheFirstCrIs) {
  InstructionSet before = activeInstructionSet();
  ASSERT_TRUE(useInstructionSet(GetParam().set));
  for (std::size_t lead = 0; lead <= 40; ++lead) {
    for (const std::string& tail : {std::string("\r\n"), std::string("\r"), std::string("\r\r\nx"),
                                    std::string("\r\nab\r\n") + std::string(40, 'c') + "\r\n"}) {
      for (std::size_t more = 0; more <= 70; more += 7) {
        std::string text = std::string(lead, 'a') + tail + std::string(more, 'b');
        for (std::size_t length = lead; length <= text.size(); ++length) {
          std::string bytes = text.substr(0, length) + std::string(40, '\n');
          std::size_t size = joinCrLf(bytes.data(), length);
          ASSERT_EQ(bytes.substr(0, size), testing::modelRead(text.substr(0, length)))
              << ::testing::PrintToString(text.substr(0, length));
          ASSERT_EQ(bytes.substr(length), std::string(40, '\n'));
        }
      }
    }
  }
  useInstructionSet(before);
}

// The routines the streams call run with the instruction set made active.
TEST_P(VectorLineBreaks, TheActiveSetIsTheOneUsed) {
  InstructionSet before = activeInstructionSet();
  ASSERT_TRUE(useInstructionSet(GetParam().set));
  std::string text = "ab\r\ncd\ref\r\n\r\n" + std::string(70, 'x') + "\r\n\n";
  std::string joined = text;
  joined.resize(joinCrLf(joined.data(), joined.size()));
  std::string expanded(2 * text.size() + kExpandLfSlack, '\0');
  expanded.resize(static_cast<std::size_t>(expandLf(joined.data(), joined.size(), expanded.data()) -
                                           expanded.data()));
  EXPECT_EQ(activeInstructionSet(), GetParam().set);
  useInstructionSet(before);
  EXPECT_EQ(joined, testing::modelRead(text));
  EXPECT_EQ(expanded, testing::modelWrite(joined));
}

INSTANTIATE_TEST_SUITE_P(EachBuiltIn, VectorLineBreaks, ::testing::ValuesIn(vectorForms()),
                         [](const ::testing::TestParamInfo<VectorForm>& info) {
                           return std::string(instructionSetName(info.param.set));
                         });
// A build for a processor with no vector forms has none to test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorLineBreaks);

// The best set the processor has is the one chosen, and a set it hasn't is
// refused.
TEST(InstructionSets, TheBestUsableIsActiveAndNoOtherCanBeForced) {
  std::vector<InstructionSet> usable;
  for (InstructionSet set :
       {InstructionSet::plain, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::neon}) {
    if (canUse(set)) {
      usable.push_back(set);
    } else {
      EXPECT_FALSE(useInstructionSet(set)) << instructionSetName(set);
    }
  }
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(activeInstructionSet(), usable.back());
  ASSERT_TRUE(useInstructionSet(InstructionSet::plain));
  EXPECT_EQ(activeInstructionSet(), InstructionSet::plain);
  ASSERT_TRUE(useInstructionSet(usable.back()));
}

}  // namespace
}  // namespace tidyline
