#include "convert/breaks_to_lf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/testing/reference_rule.h"
#include "textio/instruction_set.h"
#include "textio/testing/fake_platform.h"

namespace tidyline {
namespace {

using Routine = void (*)(const char* in, std::size_t count, char* out);

struct Form {
  InstructionSet set;
  Routine routine;
};

void PrintTo(const Form& form, std::ostream* out) { *out << instructionSetName(form.set); }

std::vector<Form> forms() {
  return {
      {InstructionSet::plain, breaksToLfByteByByte},
#ifdef TIDYLINE_SSE2
      {InstructionSet::sse2, breaksToLfSse2},
#endif
#ifdef TIDYLINE_AVX2
      {InstructionSet::avx2, breaksToLfAvx2},
#endif
#ifdef TIDYLINE_NEON
      {InstructionSet::neon, breaksToLfNeon},
#endif
  };
}

// Every byte value, each at every place of a group of up to thirty-two, and
// every length up to a few groups.
std::vector<std::string> texts() {
  std::string all;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) all += static_cast<char>(value * 7 + round);
  }
  std::vector<std::string> result;
  for (std::size_t start = 0; start < 33; ++start) {
    for (std::size_t length = 0; length <= 100; ++length)
      result.push_back(all.substr(start * 13, length));
  }
  result.push_back(all);
  result.push_back(std::string(200, '\r') + std::string(70, '\f'));
  return result;
}

class BreaksToLf : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    if (!canUse(GetParam().set))
      GTEST_SKIP() << "this processor has no " << instructionSetName(GetParam().set);
  }
};

// The bytes with the guard on both sides of them.
std::string guarded(const std::string& guard, const std::string& bytes) {
  std::string result = guard;
  result += bytes;
  result += guard;
  return result;
}

// Against the plainly written rule, copied and in place, with guard bytes on
// both sides that must stay.
TEST_P(BreaksToLf, MatchesTheRuleAndWritesNothingElse) {
  const std::string guard(40, '\r');
  for (const std::string& text : texts()) {
    const std::string expected = testing::referencePass(text);
    std::string out = guarded(guard, std::string(text.size(), '#'));
    GetParam().routine(text.data(), text.size(), out.data() + guard.size());
    ASSERT_EQ(out, guarded(guard, expected)) << ::testing::PrintToString(text);
    std::string inPlace = guarded(guard, text);
    GetParam().routine(inPlace.data() + guard.size(), text.size(), inPlace.data() + guard.size());
    ASSERT_EQ(inPlace, guarded(guard, expected)) << ::testing::PrintToString(text);
  }
}

// What the pass calls runs with the instruction set made active.
TEST_P(BreaksToLf, TheActiveSetIsTheOneUsed) {
  InstructionSet before = activeInstructionSet();
  ASSERT_TRUE(useInstructionSet(GetParam().set));
  std::string text = std::string(40, 'a') + "\r\f\n\v" + std::string(40, '\f');
  std::string out(text.size(), '#');
  breaksToLf(text.data(), text.size(), out.data());
  EXPECT_EQ(activeInstructionSet(), GetParam().set);
  useInstructionSet(before);
  EXPECT_EQ(out, testing::referencePass(text));
}

// The whole pass, the streams' translations included, with the set made
// active: lines of every length up to 100 with each kind of break, and a
// Ctrl-Z near the end, through a disk file read whole and in short reads.
TEST_P(BreaksToLf, TheWholePassWithTheSet) {
  const char* breaks[] = {"\n", "\r\n", "\r", "\f", "\r\r\n", "\n\r"};
  std::string input;
  for (std::size_t line = 0; input.size() < 150000; ++line) {
    input.append(line % 101, static_cast<char>(' ' + line % 95));
    input += breaks[line % 6];
  }
  input += "end\x1A after the end\r\n";
  InstructionSet before = activeInstructionSet();
  ASSERT_TRUE(useInstructionSet(GetParam().set));
  for (const std::vector<std::size_t>& strides :
       {std::vector<std::size_t>{}, std::vector<std::size_t>{1000},
        std::vector<std::size_t>{513}}) {
    testing::FakePlatform platform;
    platform.readStrides = strides;
    platform.addFile("in", input);
    TextFileReader in(platform);
    TextFileWriter out(platform);
    in.open("in");
    out.open("out");
    convertLineBreaks(in, out);
    in.close();
    out.close();
    EXPECT_FALSE(out.fail());
    EXPECT_EQ(platform.contentOf("out"), testing::referenceConversion(input))
        << "strides " << ::testing::PrintToString(strides);
  }
  useInstructionSet(before);
}

INSTANTIATE_TEST_SUITE_P(EachBuiltIn, BreaksToLf, ::testing::ValuesIn(forms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return std::string(instructionSetName(info.param.set));
                         });

}  // namespace
}  // namespace tidyline
