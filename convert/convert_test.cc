#include "convert/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "convert/testing/convert_file.h"
#include "convert/testing/reference_rule.h"
#include "linebreaks/instruction_set.h"
#include "linebreaks/testing/printers.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/printers.h"

namespace tidyline {
namespace {

using testing::FakePlatform;

// Runs the pass from file "in" to file "out" as the dialogue does.
std::string convert(const std::string& input, std::size_t blockSize, FakePlatform& platform) {
  platform.addFile("in", input);
  EXPECT_TRUE(testing::convertFile(platform, "in", "out", blockSize).clean());
  return platform.contentOf("out");
}

TEST(ConvertLineBreaks, ByteRule) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\fb", "a\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r", "a\r\n"},
      {"a\x1A"
       "b\r",
       "a"},
      {std::string("a\v\0\xFF"
                   "b",
                   5),
       std::string("a\v\0\xFF"
                   "b",
                   5)},
      {"", ""},
      {"\n\f", "\r\n\r\n"},
      {"x\r\n\r\n\fy\n", "x\r\n\r\n\r\ny\r\n"},
  };
  for (std::size_t block : {kChunkSize, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (const Case& c : cases) {
      FakePlatform platform;
      EXPECT_EQ(convert(c.input, block, platform), c.output)
          << "input \"" << c.input << "\" in blocks of " << block;
    }
  }
}

// The characters the pass must change: CR and FF, each into a line break.
// Every other byte value (LF and vertical tab among them) is no break
// character and passes as it is; the writer then gives an LF its CR.
TEST(ConvertLineBreaks, ChangesTheCharactersOfItsTableAndNoOthers) {
  const char kBreakChars[] = {'\r', '\f'};
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool isBreak =
        std::find(std::begin(kBreakChars), std::end(kBreakChars), c) != std::end(kBreakChars);
    EXPECT_EQ(isBreakChar(c), isBreak) << value;
    if (c == '\x1A') continue;  // ends the input
    const std::string input = std::string("a") + c + "b";
    FakePlatform platform;
    EXPECT_EQ(convert(input, kChunkSize, platform), isBreak || c == '\n' ? "a\r\nb" : input)
        << value;
  }
}

// An output that fails for good ends the pass at once: nothing more is read,
// so an endless input can't keep it going. A failure the writer's one retry
// recovers from changes nothing.
TEST(ConvertLineBreaks, AnOutputThatFailsForGoodEndsThePass) {
  struct Case {
    const char* what;
    int failWritesFrom;   // -1: none
    int failOnce;         // a write that fails once, its retry succeeding; -1: none
    bool failAllocation;  // the output's buffer can't be had
  };
  const Case cases[] = {
      {"writes fail from the first on", 0, -1, false},
      {"writes fail from the second on", 1, -1, false},
      {"writes fail from the sixth on", 5, -1, false},
      {"no buffer for the output", -1, -1, true},
      {"one write fails, its retry succeeds", -1, 2, false},
  };
  const std::size_t kBlocks = 40;
  for (std::size_t block : {kChunkSize, std::size_t{1}, std::size_t{7}}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", blocks of " + std::to_string(block);
      FakePlatform platform;
      platform.faultTarget = "out";
      platform.failWritesFrom = c.failWritesFrom;
      if (c.failOnce >= 0) platform.writeFaults[c.failOnce] = FakePlatform::WriteFault{};
      platform.failAllocations = c.failAllocation;
      // Plain letters: every character read is one character and one byte
      // out, so the block that fails is known.
      platform.addFile("in", std::string(kBlocks * block, 'x'));
      // The files' large blocks as large as the streams': the block that
      // fails is known.
      TextFileReader in(platform, block, block);
      TextFileWriter out(platform, block, block);
      in.open("in");
      out.open("out");
      convertLineBreaks(in, out);
      if (c.failWritesFrom < 0 && !c.failAllocation) {
        EXPECT_TRUE(in.eof()) << what;
        EXPECT_FALSE(out.fail()) << what;
        out.close();
        EXPECT_EQ(platform.contentOf("out"), std::string(kBlocks * block, 'x')) << what;
        continue;
      }
      EXPECT_TRUE(out.bad()) << what;
      EXPECT_FALSE(in.eof()) << what << ": the pass stopped before the end";
      EXPECT_FALSE(in.fail()) << what;
      // The output's large block holds block k until block k + 1 comes to
      // it, when the first character of block k + 2 is put: that block is
      // the (k + 3)th read. After it, and the system write of block k and
      // its retry, nothing more happens. Without a put area, the first
      // character put fails, after the first read.
      const int k = c.failAllocation ? -1 : c.failWritesFrom;
      EXPECT_EQ(platform.targetedWrites(), c.failAllocation ? 0 : k + 2) << what;
      EXPECT_EQ(platform.readCalls(), c.failAllocation ? 1 : k + 3) << what;
      out.close();
      EXPECT_TRUE(out.fail()) << what;
      const std::size_t delivered = c.failAllocation ? 0 : static_cast<std::size_t>(k) * block;
      EXPECT_EQ(platform.contentOf("out"), std::string(delivered, 'x')) << what;
    }
  }
}

// The pass takes whole get areas at once; get() and put() must still be
// called where they fetch and write out, so that the platform sees exactly
// the calls of a pass that takes one character at a time.
TEST(ConvertLineBreaks, MakesTheCallsOfAOneCharacterPass) {
  struct Calls {
    std::string output;
    int reads, writes, stepBacks;
  };
  auto run = [](const std::string& input, std::size_t block, std::vector<std::size_t> strides,
                bool oneAtATime) {
    FakePlatform platform;
    platform.readStrides = std::move(strides);
    platform.addFile("in", input);
    TextFileReader in(platform, block);
    TextFileWriter out(platform, block);
    in.open("in");
    out.open("out");
    if (oneAtATime) {
      char c = 0;
      for (in.get(c); !in.eof(); in.get(c)) out.put(isBreakChar(c) ? '\n' : c);
    } else {
      convertLineBreaks(in, out);
    }
    EXPECT_TRUE(in.eof() && in.fail() && !in.bad() && !out.fail());
    out.close();
    return Calls{platform.contentOf("out"), platform.readCalls(), platform.writeCalls(),
                 platform.stepBackCalls()};
  };
  std::string input;
  for (std::size_t i = 0; input.size() < 3000; ++i)
    input += std::string(i % 97, 'a') + "\r\n\r\f\n"[i % 5];
  input[511] = '\r';
  input[512] = '\n';
  for (std::size_t block : {kChunkSize, std::size_t{1}, std::size_t{7}}) {
    for (const auto& strides : std::vector<std::vector<std::size_t>>{{}, {100, 1, 511}, {3}}) {
      Calls bulk = run(input, block, strides, false);
      Calls single = run(input, block, strides, true);
      EXPECT_EQ(bulk.output, single.output) << block;
      EXPECT_EQ(bulk.reads, single.reads) << block;
      EXPECT_EQ(bulk.writes, single.writes) << block;
      EXPECT_EQ(bulk.stepBacks, single.stepBacks) << block;
    }
  }
}

class ConvertWithEachInstructionSet : public ::testing::TestWithParam<const InstructionSet*> {
 protected:
  void SetUp() override {
    if (!GetParam()->supported()) GTEST_SKIP() << "this processor has no " << GetParam()->name;
  }
  void TearDown() override { useInstructionSet(before_); }

 private:
  const InstructionSet& before_ = activeInstructionSet();
};

// The whole pass, the streams' translations included, with the set made
// active: lines of every length up to 100 with each kind of break, and a
// Ctrl-Z near the end, through a disk file read whole and in short reads.
TEST_P(ConvertWithEachInstructionSet, TheWholePass) {
  const char* breaks[] = {"\n", "\r\n", "\r", "\f", "\r\r\n", "\n\r"};
  std::string input;
  for (std::size_t line = 0; input.size() < 150000; ++line) {
    input.append(line % 101, static_cast<char>(' ' + line % 95));
    input += breaks[line % 6];
  }
  input += "end\x1A after the end\r\n";
  ASSERT_TRUE(useInstructionSet(*GetParam()));
  for (const std::vector<std::size_t>& strides :
       {std::vector<std::size_t>{}, std::vector<std::size_t>{1000},
        std::vector<std::size_t>{513}}) {
    FakePlatform platform;
    platform.readStrides = strides;
    platform.addFile("in", input);
    EXPECT_FALSE(testing::convertFile(platform, "in", "out").outputCloseFailed);
    EXPECT_EQ(platform.contentOf("out"), testing::referenceConversion(input))
        << "strides " << ::testing::PrintToString(strides);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertWithEachInstructionSet,
                         ::testing::ValuesIn(instructionSets()),
                         [](const ::testing::TestParamInfo<const InstructionSet*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace tidyline
