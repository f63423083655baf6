// Differential fuzzing: reader, pass and writer over the in-memory platform, with
// chunk sizes, the kind of input and the instruction set of the byte
// routines chosen by the fuzzer, against the reference rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/testing/convert_file.h"
#include "convert/testing/reference_rule.h"
#include "linebreaks/instruction_set.h"
#include "platform/testing/fake_platform.h"

namespace {

using tidyline::DeviceKind;
using tidyline::InstructionSet;
using tidyline::testing::FakePlatform;

constexpr std::size_t kSetupBytes = 4;
constexpr std::size_t kChunkSizes[] = {tidyline::kChunkSize, 1, 2, 3, 7, 64, 511, 513};

std::string escaped(const std::string& bytes) {
  std::string out;
  char hex[5];
  for (char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// The pass by hand, mixing single characters (get and put) with spans of
// lengths that `seed` picks (available/consume and room/commit) on the same
// streams. Both ways must agree on the bytes and the flags.
void mixedPass(tidyline::TextFileReader& in, tidyline::TextFileWriter& out, unsigned seed) {
  auto convert = [](char c) { return tidyline::isBreakChar(c) ? '\n' : c; };
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    std::size_t span = (seed >> 16) % 70;
    auto from = in.available();
    auto to = out.room();
    std::size_t n = std::min({span, from.size(), to.size()});
    if (n == 0) {
      char c = 0;
      if (!in.get(c)) return;
      out.put(convert(c));
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) to[i] = convert(from[i]);
    in.consume(n);
    out.commit(n);
  }
}

// The instruction sets this processor runs.
std::vector<const InstructionSet*> usableSets() {
  std::vector<const InstructionSet*> sets;
  for (const InstructionSet* set : tidyline::instructionSets()) {
    if (set->supported()) sets.push_back(set);
  }
  return sets;
}

}  // namespace

// Input: a kind and an instruction set, a block size and two read strides,
// one byte each, then the file's bytes. The second stride byte also seeds
// the mixed pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSetupBytes) return 0;
  const DeviceKind kinds[] = {DeviceKind::disk, DeviceKind::pipe, DeviceKind::character};
  DeviceKind kind = kinds[data[0] % 3];
  static const std::vector<const InstructionSet*> sets = usableSets();
  const InstructionSet& set = *sets[(data[0] / 3u) % sets.size()];
  tidyline::useInstructionSet(set);
  std::size_t chunkSize = kChunkSizes[data[1] % (sizeof kChunkSizes / sizeof kChunkSizes[0])];
  std::string input(reinterpret_cast<const char*>(data) + kSetupBytes, size - kSetupBytes);
  // A console reads on after a Ctrl-Z; the rule is for files and pipes.
  if (kind == DeviceKind::character) {
    for (char& c : input) {
      if (c == '\x1A') c = 'z';
    }
  }

  const std::string expected = tidyline::testing::referenceConversion(input);
  for (bool mixed : {false, true}) {
    FakePlatform platform;
    platform.readStrides = {std::size_t{data[2]} + 1, std::size_t{data[3]} * 3 + 1};
    platform.addFile("in", input, kind);
    auto pass = [&](tidyline::TextFileReader& in, tidyline::TextFileWriter& out) {
      if (mixed) {
        mixedPass(in, out, data[3]);
      } else {
        tidyline::convertLineBreaks(in, out);
      }
    };
    if (!tidyline::testing::convertFile(platform, "in", "out", chunkSize, pass).clean()) {
      std::abort();
    }
    if (platform.contentOf("out") != expected || platform.contentOf("in") != input) {
      std::fprintf(
          stderr,
          "mismatch (%s): kind %d, %s, chunk %zu\ninput:    %s\nexpected: %s\ngot:      %s\n",
          mixed ? "mixed pass" : "pass", data[0] % 3, set.name, chunkSize, escaped(input).c_str(),
          escaped(expected).c_str(), escaped(platform.contentOf("out")).c_str());
      std::abort();
    }
  }
  return 0;
}
