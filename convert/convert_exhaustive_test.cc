// Every short input, at every way of splitting it into chunks, against the
// reference rule: a test for each kind of device and each split, so that
// they run side by side.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <tuple>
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
  const char* name;
  std::size_t blockSize;
  std::vector<std::size_t> strides;
};

// Block sizes 1 to 3 put a chunk boundary after every byte, after every
// second and every third; the strides do the same at the real block size.
const Split kSplits[] = {{"block1", 1, {}},
                         {"block2", 2, {}},
                         {"block3", 3, {}},
                         {"chunk", kChunkSize, {}},
                         {"chunkReads1", kChunkSize, {1}},
                         {"chunkReads2then1", kChunkSize, {2, 1}}};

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

// In the names of the tests, and in their messages.
void PrintTo(const Split& split, std::ostream* out) { *out << split.name; }

class ConvertExhaustive : public ::testing::TestWithParam<std::tuple<DeviceKind, Split>> {};

TEST_P(ConvertExhaustive, EveryInputUpToEightBytesMatchesTheRule) {
  const DeviceKind kind = std::get<DeviceKind>(GetParam());
  const Split& split = std::get<Split>(GetParam());
  // Line breaks of every kind, Ctrl-Z (\032) and a letter; a console reads
  // on after a Ctrl-Z, so it is checked without one.
  const std::string alphabet = kind == DeviceKind::character ? "\r\n\fa" : "\r\n\f\032a";
  long cases = forEachString(alphabet, 8, [&](const std::string& input) {
    if (convertThrough(input, kind, split) != testing::referenceConversion(input)) {
      ADD_FAILURE() << "input " << ::testing::PrintToString(input);
    }
  });
  std::cout << "exhaustive cases compared: " << cases << "\n";
}

std::string partName(const ::testing::TestParamInfo<ConvertExhaustive::ParamType>& info) {
  const auto& [kind, split] = info.param;
  return std::string(kind == DeviceKind::disk   ? "disk"
                     : kind == DeviceKind::pipe ? "pipe"
                                                : "character") +
         "_" + split.name;
}

INSTANTIATE_TEST_SUITE_P(, ConvertExhaustive,
                         ::testing::Combine(::testing::Values(DeviceKind::disk, DeviceKind::pipe,
                                                              DeviceKind::character),
                                            ::testing::ValuesIn(kSplits)),
                         partName);

}  // namespace
}  // namespace tidyline
