#include "convert/convert.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tidyline
