#include "app/dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "app/testing/dialogue_run.h"
#include "textio/testing/take_all.h"

namespace tidyline {
namespace {

using testing::DialogueRun;
using testing::FakePlatform;
using testing::kDone;
using testing::kPrompt;

TEST(FileNames, ValidWhenTheyHoldADot) {
  EXPECT_TRUE(isValidFileName("notes.txt"));
  EXPECT_TRUE(isValidFileName("."));
  EXPECT_TRUE(isValidFileName("C:\\data.old\\notes"));
  EXPECT_FALSE(isValidFileName(""));
  EXPECT_FALSE(isValidFileName("notes"));
  EXPECT_FALSE(isValidFileName("   "));
}

TEST(FileNames, OutputNameIsTheTextBeforeTheFirstDotAndTheSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt", "notes (tidyline).txt"},
      {"archive.tar.gz", "archive (tidyline).txt"},
      {".profile", " (tidyline).txt"},
      {"..\\notes.txt", " (tidyline).txt"},
      {"C:\\data.old\\notes.txt", "C:\\data (tidyline).txt"},
      {"report (tidyline).txt", "report (tidyline) (tidyline).txt"},
      {" spaced .txt ", " spaced  (tidyline).txt"},
      {"dir/sub.d/file.txt", "dir/sub (tidyline).txt"},
  };
  for (const auto& [typed, output] : cases) EXPECT_EQ(makeOutputName(typed), output) << typed;
}

TEST(Dialogue, ConvertsAndReports) {
  FakePlatform platform;
  platform.addFile("notes.txt", "a\rb\nc\fd\r\n\x1Atail");
  DialogueRun run = testing::runDialogueWith(platform, "notes.txt\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen, kPrompt + kDone + "notes (tidyline).txt");
  EXPECT_EQ(platform.contentOf("notes (tidyline).txt"), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(platform.contentOf("notes.txt"), "a\rb\nc\fd\r\n\x1Atail");
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(Dialogue, FailuresAreReportedWithStatusOne) {
  struct Case {
    const char* what;
    std::string typed;
    std::string message;
    void (*prepare)(FakePlatform&);
  };
  const Case cases[] = {
      {"no dot", "notes\n", "*** Invalid file name! ***", [](FakePlatform&) {}},
      {"empty input", "", "*** Invalid file name! ***", [](FakePlatform&) {}},
      {"dot past 60", std::string(60, 'n') + ".txt\n", "*** Invalid file name! ***",
       [](FakePlatform&) {}},
      {"input is a directory", "d.txt\n", "*** Couldn't open d.txt ***",
       [](FakePlatform& p) { p.addDirectory("d.txt"); }},
      {"output is a directory", "n.txt\n", "*** Couldn't open n (tidyline).txt ***",
       [](FakePlatform& p) { p.addDirectory("n (tidyline).txt"); }},
      {"output is the input", "n.txt\n", "*** Couldn't open n (tidyline).txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", "keep");
         p.addLink("n (tidyline).txt", "n.txt");
       }},
      {"read error", "n.txt\n", "*** Couldn't read n.txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", std::string(2000, 'r'));
         p.faultTarget = "n.txt";
         p.failingReads = {1};  // the second block
       }},
      {"write error", "n.txt\n", "*** Couldn't write n (tidyline).txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", "short");
         p.faultTarget = "n (tidyline).txt";
         p.failWritesFrom = 0;
       }},
      {"input block can't be allocated", "n.txt\n", "*** Couldn't read n.txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", "short");
         p.faultTarget = "n.txt";
         p.failAllocations = true;
       }},
      {"output block can't be allocated", "n.txt\n", "*** Couldn't write n (tidyline).txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", "short");
         p.faultTarget = "n (tidyline).txt";
         p.failAllocations = true;
       }},
      {"close error", "n.txt\n", "*** Couldn't write n (tidyline).txt ***",
       [](FakePlatform& p) {
         p.addFile("n.txt", "short");
         p.faultTarget = "n (tidyline).txt";
         p.failClose = true;
       }},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.prepare(platform);
    DialogueRun run = testing::runDialogueWith(platform, c.typed);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.screen, kPrompt + c.message) << c.what;
    EXPECT_EQ(platform.openFiles(), 0) << c.what;
  }
}

TEST(Dialogue, OnlyTheFirstSixtyCharactersCount) {
  FakePlatform platform;
  std::string name = std::string(56, 'n') + ".txt";
  DialogueRun run = testing::runDialogueWith(platform, name + "IGNORED.more\nnext line\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(platform.exists(name));
  EXPECT_TRUE(platform.exists(std::string(56, 'n') + " (tidyline).txt"));
}

// The rest of a typed line is dropped up to 1,000 characters: a name of the
// full 60, then exactly 1,000 more characters leave the line break for the
// next reader of the keyboard, and the next line after it.
TEST(Dialogue, DropsAtMostAThousandCharactersOfTheRestOfTheLine) {
  FakePlatform platform;
  const std::string name = std::string(56, 'n') + ".txt";
  Handle keys =
      platform.openStream(name + std::string(1000, 'x') + "\nnext line\n", DeviceKind::pipe);
  Handle screen = platform.openStream("", DeviceKind::pipe);
  TextWriter console(screen, platform);
  TextReader keyboard(keys, &console, platform);
  TextFileReader input(platform);
  TextFileWriter output(platform);
  EXPECT_EQ(runDialogue(keyboard, console, platform, input, output), 0);
  EXPECT_EQ(testing::takeAll(keyboard), "\nnext line\n");
}

}  // namespace
}  // namespace tidyline
