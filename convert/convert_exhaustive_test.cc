// Every short input, at every way of splitting it into chunks, against the
// reference rule.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/testing/convert_file.h"
#include "convert/testing/reference_rule.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/printers.h"

namespace tidyline {
namespace {

using testing::FakePlatform;

struct Split {
  std::size_t blockSize;
  std::vector<std::size_t> strides;
};

// Block sizes 1 to 3 put a chunk boundary after every byte, after every
// second and every third; the strides do the same at the real block size.
const Split kSplits[] = {{1, {}},          {2, {}},           {3, {}},
                         {kChunkSize, {}}, {kChunkSize, {1}}, {kChunkSize, {2, 1}}};

std::string convertThrough(const std::string& input, DeviceKind kind, const Split& split) {
  FakePlatform platform;
  platform.readStrides = split.strides;
  platform.addFile("in", input, kind);
  testing::convertFile(platform, "in", "out", split.blockSize);
  return platform.contentOf("out");
}

// Calls `check` with every string of length 0 to maxLength over `alphabet`.
template <typename Check>
long forEachString(const std::string& alphabet, std::size_t maxLength, Check check) {
  long count = 0;
  std::string s;
  for (std::size_t length = 0; length <= maxLength; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      s.assign(length, ' ');
      for (std::size_t i = 0; i < length; ++i) s[i] = alphabet[digits[i]];
      check(s);
      ++count;
      std::size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  return count;
}

TEST(ConvertExhaustive, EveryInputUpToEightBytesMatchesTheRule) {
  const std::string withCtrlZ =
      "\r\n\f\x1A"
      "a";
  long cases = 0;
  for (DeviceKind kind : {DeviceKind::disk, DeviceKind::pipe}) {
    for (const Split& split : kSplits) {
      cases += forEachString(withCtrlZ, 8, [&](const std::string& input) {
        std::string got = convertThrough(input, kind, split);
        if (got != testing::referenceConversion(input)) {
          ADD_FAILURE() << "input " << ::testing::PrintToString(input) << ", " << kind << ", block "
                        << split.blockSize;
        }
      });
    }
  }
  // A console reads on after a Ctrl-Z, so it is checked without one.
  for (const Split& split : kSplits) {
    cases += forEachString("\r\n\fa", 8, [&](const std::string& input) {
      EXPECT_EQ(convertThrough(input, DeviceKind::character, split),
                testing::referenceConversion(input))
          << ::testing::PrintToString(input);
    });
  }
  std::cout << "exhaustive cases compared: " << cases << "\n";
}

}  // namespace
}  // namespace tidyline
