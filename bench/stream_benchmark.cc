// The stream layer and the pass in memory, without a system call: bytes per
// second for the reading translation, the writing translation and the whole
// pass, on the mixed and the LF inputs; and the byte routines under them, on
// short lines too, each with every instruction set this processor can run,
// beside a plain copy of the same chunks. Checks first that the pass in
// memory writes the right bytes and reads its input as the program reads a
// real file of that size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/text_generator.h"
#include "convert/convert.h"
#include "convert/testing/convert_file.h"
#include "convert/testing/reference_rule.h"
#include "linebreaks/instruction_set.h"
#include "linebreaks/line_breaks.h"
#include "platform/platform.h"
#include "platform/testing/faulty_platform.h"
#include "platform/testing/memory_platform.h"
#include "textio/text_file.h"

namespace tidyline::bench {
namespace {

constexpr std::size_t kInputSize = 8 << 20;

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

// The input as the named disk file "in" of a platform in memory, which
// tells its true size: the streams read it in the blocks they read a real
// file of that size in. Each pass's open empties the output "out" of the
// pass before, whose memory stays.
testing::MemoryPlatform& platformWith(Input kind) {
  static testing::MemoryPlatform platforms[3];
  testing::MemoryPlatform& platform = platforms[static_cast<int>(kind)];
  if (!platform.exists("in")) {
    platform.reuseHandles = true;
    platform.addFile("in", inputText(kind));
  }
  return platform;
}

void readingTranslation(benchmark::State& state, Input kind) {
  const std::string& input = inputText(kind);
  testing::MemoryPlatform& platform = platformWith(kind);
  for (auto _ : state) {
    bool created = false;
    Handle handle = platform.openFile("in", Access::read, created);
    TextReader reader(handle, nullptr, platform);
    std::size_t taken = 0;
    char ch = 0;
    while (reader.get(ch)) {
      std::span<const char> held = reader.available();
      benchmark::DoNotOptimize(held.data());
      taken += 1 + held.size();
      reader.consume(held.size());
    }
    benchmark::DoNotOptimize(taken);
    platform.close(handle);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void writingTranslation(benchmark::State& state, Input kind) {
  // What the reading translation and the pass hand the writer.
  const std::string text = testing::referencePass(testing::modelRead(inputText(kind)));
  testing::MemoryPlatform& platform = platformWith(kind);
  for (auto _ : state) {
    bool created = false;
    Handle handle = platform.openFile("out", Access::write, created);
    TextWriter writer(handle, platform);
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
    platform.close(handle);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void wholePass(benchmark::State& state, Input kind) {
  const std::string& input = inputText(kind);
  testing::MemoryPlatform& platform = platformWith(kind);
  for (auto _ : state) testing::convertFile(platform, "in", "out");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The byte routines as the streams call them: on chunks of the streams'
// 512 bytes, one after another through the 8 MiB, so that the bytes come
// from memory, not the cache. The routines run with `set`.
constexpr std::size_t kChunk = 512;

// What the reader hands the join: the file's bytes, translated in place. The
// input is copied back between rounds, outside the time.
void joinRoutine(benchmark::State& state, Input kind, const InstructionSet* set) {
  if (!useInstructionSet(*set)) return state.SkipWithError("the set can't be used");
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
void expandRoutine(benchmark::State& state, Input kind, const InstructionSet* set) {
  if (!useInstructionSet(*set)) return state.SkipWithError("the set can't be used");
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
void passRoutine(benchmark::State& state, Input kind, const InstructionSet* set) {
  if (!useInstructionSet(*set)) return state.SkipWithError("the set can't be used");
  const std::string text = testing::modelRead(inputText(kind));
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += kChunk)
      breaksToLf(text.data() + at, std::min(kChunk, text.size() - at), out.data() + at);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What the pass of two disk files hands the one-pass conversion: the read
// block's bytes, in pieces as large as half the write block.
void oneRoutine(benchmark::State& state, Input kind, const InstructionSet* set) {
  if (!useInstructionSet(*set)) return state.SkipWithError("the set can't be used");
  constexpr std::size_t kPiece = std::size_t{256} * 1024;
  const std::string& input = inputText(kind);
  std::string out(2 * kPiece + kCrLfSlack, '\0');
  for (auto _ : state) {
    for (std::size_t at = 0; at < input.size();) {
      CrLfProgress did =
          lineBreaksToCrLf(input.data() + at, std::min(kPiece, input.size() - at), out.data());
      benchmark::DoNotOptimize(did.end);
      // The last byte, when a CR, is not taken: the rest is one byte.
      at += did.taken != 0 ? did.taken : input.size() - at;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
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
void wholePassWith(benchmark::State& state, Input kind, const InstructionSet* set) {
  if (!useInstructionSet(*set)) return state.SkipWithError("the set can't be used");
  wholePass(state, kind);
}

// Each routine and the whole pass with each set the processor can run, named
// "<routine>/<set>/<input>".
void registerPerInstructionSet() {
  for (const InstructionSet* set : instructionSets()) {
    if (!set->supported()) continue;
    std::string name = set->name;
    for (Input kind : {Input::mixed, Input::lf, Input::shortLines}) {
      std::string suffix = "/" + name + "/" + inputName(kind);
      benchmark::RegisterBenchmark(("joinCrLf" + suffix).c_str(), joinRoutine, kind, set);
      benchmark::RegisterBenchmark(("breaksToLf" + suffix).c_str(), passRoutine, kind, set);
      benchmark::RegisterBenchmark(("expandLf" + suffix).c_str(), expandRoutine, kind, set);
      benchmark::RegisterBenchmark(("lineBreaksToCrLf" + suffix).c_str(), oneRoutine, kind, set);
      benchmark::RegisterBenchmark(("wholePass" + suffix).c_str(), wholePassWith, kind, set);
    }
  }
}

// The input's reads in a pass over `files`, from the file `input` to
// `output`.
std::vector<std::size_t> readsOfAPass(Platform& files, const std::string& input,
                                      const std::string& output) {
  testing::FaultyPlatform watched(files);
  watched.faultTarget = input;
  testing::convertFile(watched, input.c_str(), output.c_str());
  return watched.readSizes;
}

// Figures for a pass that writes the wrong bytes, or reads its input in
// other blocks than the program reads a real file of that size in, would
// mean nothing. The real file is written to the system's folder for
// temporary files, and removed.
bool passesAsTheProgramDoes(Input kind) {
  const std::string& input = inputText(kind);
  testing::MemoryPlatform& memory = platformWith(kind);
  std::vector<std::size_t> inMemory = readsOfAPass(memory, "in", "out");
  if (memory.contentOf("out") != testing::referenceConversion(input)) {
    std::fprintf(stderr, "the pass in memory wrote the wrong bytes (%s)\n", inputName(kind));
    return false;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path();
  const std::string stem = "tidyline-stream-benchmark-" + std::to_string(getpid());
  const std::string inPath = (folder / (stem + ".txt")).string();
  const std::string outPath = (folder / (stem + " (tidyline).txt")).string();
  std::ofstream(inPath, std::ios::binary) << input;
  std::vector<std::size_t> onDisk = readsOfAPass(systemPlatform(), inPath, outPath);
  std::error_code ignored;
  fs::remove(inPath, ignored);
  fs::remove(outPath, ignored);
  if (inMemory != onDisk) {
    std::fprintf(stderr,
                 "the pass in memory reads its input in %zu reads, a real file of its size in "
                 "%zu (%s)\n",
                 inMemory.size(), onDisk.size(), inputName(kind));
    return false;
  }
  return true;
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
  for (Input kind : {Input::mixed, Input::lf, Input::shortLines}) {
    if (!passesAsTheProgramDoes(kind)) return 1;
  }
  registerPerInstructionSet();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
