// The stream layer and the pass in memory, without a system call: bytes per
// second for the reading translation, the writing translation and the whole
// pass, on the mixed and the LF inputs; and the byte routines under them, on
// short lines too, each with every instruction set this processor can run,
// beside a plain copy of the same chunks. Checks the pass's output first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/text_generator.h"
#include "convert/breaks_to_lf.h"
#include "convert/convert.h"
#include "convert/testing/reference_rule.h"
#include "textio/instruction_set.h"
#include "textio/line_breaks.h"
#include "textio/platform.h"
#include "textio/text_file.h"

namespace tidyline::bench {
namespace {

constexpr std::size_t kInputSize = 8 << 20;
constexpr Handle kInput = 0;
constexpr Handle kOutput = 1;

// One input file and one output sink in memory; reads and writes are
// copies, nothing more.
class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(const std::string& input, std::string* capture = nullptr)
      : input_(input), capture_(capture) {}

  Handle openFile(const char*, Access access, bool& created) override {
    created = false;
    if (access == Access::write) return kOutput;
    position_ = 0;
    return kInput;
  }
  bool identify(Handle, FileIdentity& identity) override {
    identity = FileIdentity{};
    return true;
  }
  bool empty(Handle) override { return true; }
  std::ptrdiff_t read(Handle, char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, input_.size() - position_);
    std::memcpy(buffer, input_.data() + position_, n);
    position_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t write(Handle, const char* data, std::size_t size) override {
    if (capture_) capture_->append(data, size);
    benchmark::DoNotOptimize(data);
    return static_cast<std::ptrdiff_t>(size);
  }
  bool stepBack(Handle) override {
    --position_;
    return true;
  }
  bool close(Handle) override { return true; }
  DeviceKind classify(Handle) override { return DeviceKind::disk; }
  Handle standardInput() override { return kNoHandle; }
  Handle standardOutput() override { return kNoHandle; }

 private:
  const std::string& input_;
  std::string* capture_;
  std::size_t position_ = 0;
};

// The inputs: the mixed and the LF text of bench/run's files, and Windows
// text with short lines (0 to 30 bytes and CR LF), where many groups of the
// vector routines hold two breaks or more.
enum class Input { mixed, lf, shortLines };

const char* inputName(Input kind) {
  return kind == Input::mixed ? "mixed" : kind == Input::lf ? "lf" : "short";
}

std::string generated(Input kind) {
  std::string text;
  auto append = [&](const std::string& piece) { text += piece; };
  if (kind == Input::shortLines) {
    generateText(LineEnds::crlf, kInputSize, append, 0, 30);
  } else {
    generateText(kind == Input::mixed ? LineEnds::mixed : LineEnds::lf, kInputSize, append);
  }
  return text;
}

const std::string& inputText(Input kind) {
  static const std::string lf = generated(Input::lf);
  static const std::string mixedText = generated(Input::mixed);
  static const std::string shortLines = generated(Input::shortLines);
  return kind == Input::mixed ? mixedText : kind == Input::lf ? lf : shortLines;
}

void convertInMemory(const std::string& input, std::string* capture) {
  MemoryPlatform platform(input, capture);
  TextFileReader in(platform);
  TextFileWriter out(platform);
  in.open("in");
  out.open("out");
  convertLineBreaks(in, out);
  in.close();
  out.close();
}

void readingTranslation(benchmark::State& state, Input kind) {
  const std::string& input = inputText(kind);
  for (auto _ : state) {
    MemoryPlatform platform(input);
    bool created = false;
    TextReader reader(platform.openFile("in", Access::read, created), nullptr, platform);
    std::size_t taken = 0;
    char ch = 0;
    while (reader.get(ch)) {
      std::span<const char> held = reader.available();
      benchmark::DoNotOptimize(held.data());
      taken += 1 + held.size();
      reader.consume(held.size());
    }
    benchmark::DoNotOptimize(taken);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void writingTranslation(benchmark::State& state, Input kind) {
  // What the reading translation and the pass hand the writer.
  const std::string text = testing::referencePass(testing::modelRead(inputText(kind)));
  for (auto _ : state) {
    MemoryPlatform platform(text);
    TextWriter writer(kOutput, platform);
    const char* next = text.data();
    const char* end = next + text.size();
    while (next != end) {
      writer.put(*next++);
      std::span<char> room = writer.room();
      std::size_t n = std::min(room.size(), static_cast<std::size_t>(end - next));
      std::memcpy(room.data(), next, n);
      writer.commit(n);
      next += n;
    }
    writer.flush();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void wholePass(benchmark::State& state, Input kind) {
  const std::string& input = inputText(kind);
  for (auto _ : state) convertInMemory(input, nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The byte routines as the streams call them: on chunks of the streams'
// 512 bytes, one after another through the 8 MiB, so that the bytes come
// from memory, not the cache. The routines run with `set`.
constexpr std::size_t kChunk = 512;

// What the reader hands the join: the file's bytes, translated in place. The
// input is copied back between rounds, outside the time.
void joinRoutine(benchmark::State& state, Input kind, InstructionSet set) {
  useInstructionSet(set);
  const std::string& input = inputText(kind);
  std::string bytes = input;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunk)
      benchmark::DoNotOptimize(joinCrLf(bytes.data() + at, std::min(kChunk, bytes.size() - at)));
    state.PauseTiming();
    bytes = input;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// What the pass hands the writer's translation.
void expandRoutine(benchmark::State& state, Input kind, InstructionSet set) {
  useInstructionSet(set);
  const std::string text = testing::referencePass(testing::modelRead(inputText(kind)));
  std::string out(2 * text.size() + kExpandLfSlack, '\0');
  for (auto _ : state) {
    char* to = out.data();
    for (std::size_t at = 0; at < text.size(); at += kChunk)
      to = expandLf(text.data() + at, std::min(kChunk, text.size() - at), to);
    benchmark::DoNotOptimize(to);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What the reader hands the pass.
void passRoutine(benchmark::State& state, Input kind, InstructionSet set) {
  useInstructionSet(set);
  const std::string text = testing::modelRead(inputText(kind));
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += kChunk)
      breaksToLf(text.data() + at, std::min(kChunk, text.size() - at), out.data() + at);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The yardstick: the same chunks copied, and nothing else done to them.
void copyChunks(benchmark::State& state, Input kind) {
  const std::string& input = inputText(kind);
  std::string out(input.size(), '\0');
  for (auto _ : state) {
    for (std::size_t at = 0; at < input.size(); at += kChunk)
      std::memcpy(out.data() + at, input.data() + at, std::min(kChunk, input.size() - at));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The whole pass with `set`.
void wholePassWith(benchmark::State& state, Input kind, InstructionSet set) {
  useInstructionSet(set);
  wholePass(state, kind);
}

// Each routine and the whole pass with each set the processor can run, named
// "<routine>/<set>/<input>".
void registerPerInstructionSet() {
  for (InstructionSet set :
       {InstructionSet::plain, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::neon}) {
    if (!canUse(set)) continue;
    std::string name = instructionSetName(set);
    for (Input kind : {Input::mixed, Input::lf, Input::shortLines}) {
      std::string suffix = "/" + name + "/" + inputName(kind);
      benchmark::RegisterBenchmark(("joinCrLf" + suffix).c_str(), joinRoutine, kind, set);
      benchmark::RegisterBenchmark(("breaksToLf" + suffix).c_str(), passRoutine, kind, set);
      benchmark::RegisterBenchmark(("expandLf" + suffix).c_str(), expandRoutine, kind, set);
      benchmark::RegisterBenchmark(("wholePass" + suffix).c_str(), wholePassWith, kind, set);
    }
  }
}

BENCHMARK_CAPTURE(readingTranslation, mixed, Input::mixed);
BENCHMARK_CAPTURE(readingTranslation, lf, Input::lf);
BENCHMARK_CAPTURE(writingTranslation, mixed, Input::mixed);
BENCHMARK_CAPTURE(writingTranslation, lf, Input::lf);
BENCHMARK_CAPTURE(wholePass, mixed, Input::mixed);
BENCHMARK_CAPTURE(wholePass, lf, Input::lf);
BENCHMARK_CAPTURE(copyChunks, mixed, Input::mixed);
BENCHMARK_CAPTURE(copyChunks, lf, Input::lf);
BENCHMARK_CAPTURE(copyChunks, short, Input::shortLines);

}  // namespace
}  // namespace tidyline::bench

int main(int argc, char** argv) {
  using namespace tidyline::bench;
  // Figures for a pass that writes the wrong bytes would mean nothing.
  for (Input kind : {Input::mixed, Input::lf, Input::shortLines}) {
    std::string output;
    convertInMemory(inputText(kind), &output);
    if (output != tidyline::testing::referenceConversion(inputText(kind))) {
      std::fprintf(stderr, "the pass in memory wrote the wrong bytes\n");
      return 1;
    }
  }
  registerPerInstructionSet();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
