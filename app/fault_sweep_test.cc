// Every read and every write of a conversion made to fail in turn: the run
// must either write exactly the right bytes and say "Done!", or say what
// failed and return 1, and never touch the input.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/dialogue_run.h"
#include "convert/testing/reference_rule.h"
#include "textio/testing/write_fault_modes.h"

namespace tidyline {
namespace {

using testing::DialogueRun;
using testing::FakePlatform;
using testing::kPrompt;

const std::string kInputName = "sweep.txt";
const std::string kOutputName = "sweep (tidyline).txt";
const std::string kSucceeded = testing::kDone + kOutputName;
const std::string kCouldntRead = "*** Couldn't read " + kInputName + " ***";
const std::string kCouldntWrite = "*** Couldn't write " + kOutputName + " ***";

// About five chunks in, more out, with a CR ending the first chunk and a CR
// LF across the second chunk boundary so the one-byte reads are swept too.
// Made once: every case of the sweeps reads it and compares with it.
const std::string& sweepInput() {
  static const std::string input = [] {
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r", "\f", "\n\n"};
    for (int line = 0; text.size() < 2600; ++line) {
      text += "line " + std::to_string(line) + " of the sweep, bytes \x80\xFF and a tab\t";
      text += ends[line % 5];
    }
    text[511] = '\r';
    text[512] = 'x';
    text[1023] = '\r';
    text[1024] = '\n';
    return text;
  }();
  return input;
}

// What the conversion of the sweep's input must write.
const std::string& sweepOutput() {
  static const std::string output = testing::referenceConversion(sweepInput());
  return output;
}

struct Outcome {
  DialogueRun run;
  std::string output;
  int targetedReads;   // of the platform's fault target
  int targetedWrites;  // of the platform's fault target
  int faults;
};

// The files' large blocks: a few in and out, not a multiple of the streams'
// chunks, and about one written chunk, so that some chunks are gathered and
// longer ones go straight out.
constexpr std::size_t kDiskBlock = 600;

Outcome convertWith(const std::function<void(FakePlatform&)>& arrange) {
  FakePlatform platform;
  platform.addFile(kInputName, sweepInput());
  arrange(platform);
  DialogueRun run =
      testing::runDialogueWith(platform, kInputName + "\n", {.diskBlockSize = kDiskBlock});
  EXPECT_EQ(platform.contentOf(kInputName), sweepInput()) << "the input is never touched";
  EXPECT_EQ(platform.openFiles(), 0);
  std::string output = platform.exists(kOutputName) ? platform.contentOf(kOutputName) : "";
  return {run, output, platform.targetedReads(), platform.targetedWrites(),
          platform.faultsInjected()};
}

// Checks the promise for one case; `failure` is the message a failure must
// give. Returns whether the run ended in success.
bool expectHonest(const Outcome& o, const std::string& failure, const std::string& what) {
  const std::string& expected = sweepOutput();
  if (o.run.status == 0) {
    EXPECT_EQ(o.run.screen, kPrompt + kSucceeded) << what;
    EXPECT_EQ(o.output, expected) << what;
    return true;
  }
  EXPECT_EQ(o.run.status, 1) << what;
  EXPECT_EQ(o.run.screen, kPrompt + failure) << what;
  // What did reach the output is right as far as it goes.
  EXPECT_EQ(std::string_view(o.output), std::string_view(expected).substr(0, o.output.size()))
      << what;
  return false;
}

// The run without a fault that a sweep follows, counting the reads and writes
// of `target`, read in `strides`.
Outcome cleanRun(const std::string& target, const std::vector<std::size_t>& strides = {}) {
  Outcome o = convertWith([&](FakePlatform& p) {
    p.faultTarget = target;
    p.readStrides = strides;
  });
  EXPECT_EQ(o.faults, 0) << "the clean run";
  EXPECT_TRUE(expectHonest(o, "", "the clean run")) << "the clean run ends in success";
  return o;
}

TEST(FaultSweep, EveryWriteFailingInTurn) {
  const int writes = cleanRun(kOutputName).targetedWrites;
  ASSERT_GE(writes, 5) << "the sweep must span several disk blocks of output";
  int cases = 0;
  for (const testing::WriteFaultMode& mode : testing::kWriteFaultModes) {
    for (int k = 0; k < writes; ++k) {
      std::string what = std::string(mode.what) + " at write " + std::to_string(k);
      Outcome o = convertWith([&](FakePlatform& p) {
        p.faultTarget = kOutputName;
        mode.inject(p, k);
      });
      ASSERT_GT(o.faults, 0) << what;
      bool succeeded = expectHonest(o, kCouldntWrite, what);
      EXPECT_EQ(succeeded, mode.recovers) << what;
      if (!succeeded) {
        EXPECT_EQ(o.targetedWrites, k + 2) << what << ": nothing after the retry";
      }
      ++cases;
    }
  }
  Outcome closing = convertWith([](FakePlatform& p) {
    p.faultTarget = kOutputName;
    p.failClose = true;
  });
  EXPECT_FALSE(expectHonest(closing, kCouldntWrite, "close fails"));
  std::cout << "write fault cases: " << cases + 1 << "\n";
}

TEST(FaultSweep, EveryReadFailingInTurn) {
  // Reads of whole disk blocks (failing at every 600-byte boundary), of one
  // byte (failing at every offset: 1, 511 and 513 among them), and out of
  // step.
  const std::vector<std::vector<std::size_t>> splits = {{}, {1}, {511, 2}};
  int cases = 0;
  for (const auto& split : splits) {
    const int reads = cleanRun(kInputName, split).targetedReads;
    ASSERT_GE(reads, 5);
    for (bool persistent : {false, true}) {
      for (int k = 0; k < reads; ++k) {
        std::string what = std::string(persistent ? "persistent" : "transient") +
                           " read fault at read " + std::to_string(k) + " of " +
                           std::to_string(reads) + ", first stride " +
                           std::to_string(split.empty() ? kDiskBlock : split[0]);
        Outcome o = convertWith([&](FakePlatform& p) {
          p.faultTarget = kInputName;
          p.readStrides = split;
          if (persistent) {
            p.failReadsFrom = k;
          } else {
            p.failingReads = {k};
          }
        });
        ASSERT_GT(o.faults, 0) << what;
        EXPECT_FALSE(expectHonest(o, kCouldntRead, what)) << what;
        ++cases;
      }
    }
  }
  std::cout << "read fault cases: " << cases << "\n";
}

}  // namespace
}  // namespace tidyline
