#include "convert/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/testing/fake_platform.h"

namespace tidyline {
namespace {

using testing::FakePlatform;

// Runs the pass from file "in" to file "out" as the dialogue does.
std::string convert(const std::string& input, std::size_t blockSize, FakePlatform& platform) {
  platform.addFile("in", input);
  TextFileReader in(platform, blockSize);
  TextFileWriter out(platform, blockSize);
  in.open("in");
  out.open("out");
  convertLineBreaks(in, out);
  EXPECT_TRUE(in.eof() && in.fail());
  in.close();
  out.close();
  EXPECT_FALSE(out.fail());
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
  for (std::size_t block : {kBlockSize, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (const Case& c : cases) {
      FakePlatform platform;
      EXPECT_EQ(convert(c.input, block, platform), c.output)
          << "input \"" << c.input << "\" in blocks of " << block;
    }
  }
}

TEST(ConvertLineBreaks, OnlyCrAndFfAreBreakCharacters) {
  for (int c = 0; c < 256; ++c) {
    bool expected = c == '\r' || c == '\f';
    EXPECT_EQ(isBreakChar(static_cast<char>(c)), expected) << c;
  }
}

TEST(ConvertLineBreaks, WriteFailureStillReadsTheWholeInput) {
  FakePlatform platform;
  platform.failWritesFrom = 0;
  platform.addFile("in", std::string(3000, 'x'));
  TextFileReader in(platform);
  TextFileWriter out(platform);
  in.open("in");
  out.open("out");
  convertLineBreaks(in, out);
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.bad());
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(platform.writeCalls(), 2) << "one attempt and one retry, then nothing";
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
  for (std::size_t block : {kBlockSize, std::size_t{1}, std::size_t{7}}) {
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

}  // namespace
}  // namespace tidyline
