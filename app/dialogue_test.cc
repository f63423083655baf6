#include "app/dialogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/testing/dialogue_run.h"
#include "textio/testing/take_all.h"

namespace tidyline {
namespace {

using testing::DialogueRun;
using testing::FakePlatform;
using testing::kCloseRequest;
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

// A missing input is made, empty, only when its copy can be made too: a run
// refused for its output leaves no new file, and names the output. Only
// another run writing the copy is met after the input is made: its lock is
// seen by an open for writing alone.
TEST(Dialogue, ARefusedRunLeavesNoNewInput) {
  struct Case {
    const char* what;
    void (*prepare)(FakePlatform&);
    bool converted;
    bool inputMade;
  };
  const Case cases[] = {
      {"the copy's name a folder", [](FakePlatform& p) { p.addDirectory("n (tidyline).txt"); },
       false, false},
      {"the copy read-only",
       [](FakePlatform& p) {
         p.addFile("n (tidyline).txt", "old");
         p.setReadOnly("n (tidyline).txt");
       },
       false, false},
      {"the copy locked by another run",
       [](FakePlatform& p) { p.lockAnswer = WriteLock::heldElsewhere; }, false, true},
      {"nothing in the way", [](FakePlatform&) {}, true, true},
      {"an old copy in the way", [](FakePlatform& p) { p.addFile("n (tidyline).txt", "old"); },
       true, true},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.prepare(platform);
    DialogueRun run = testing::runDialogueWith(platform, "n.txt\n");
    EXPECT_EQ(run.status, c.converted ? 0 : 1) << c.what;
    EXPECT_EQ(platform.exists("n.txt"), c.inputMade) << c.what;
    if (c.converted) {
      EXPECT_EQ(platform.contentOf("n (tidyline).txt"), "") << c.what;
    } else {
      EXPECT_EQ(run.screen, kPrompt + "*** Couldn't open n (tidyline).txt ***") << c.what;
    }
    EXPECT_EQ(platform.openFiles(), 0) << c.what;
  }
}

// No file name holds a NUL: a typed line that holds one anywhere among the
// characters read for it names no file, not even the text before the NUL (a name
// in UTF-16 read as bytes is cut there). It is refused as a name that can't
// be opened, or as an invalid one when that text holds no '.', and no file
// is created or changed.
TEST(Dialogue, ALineHoldingANulIsNoName) {
  struct Case {
    const char* what;
    std::string typed;
    std::string message;
  };
  using namespace std::string_literals;
  // U+4E2E 31 times, in UTF-16 without a byte-order mark: 62 bytes, each pair
  // a '.' and an 'N'.
  std::string utf16le, utf16be;
  for (int i = 0; i < 31; ++i) {
    utf16le += ".N";
    utf16be += "N.";
  }
  const std::string sixty = std::string(56, 'n') + ".txt";
  const Case cases[] = {
      {"a NUL after a name", "notes.txt\0junk\n"s, "*** Couldn't open notes.txt ***"},
      {"a NUL first", "\0notes.txt\n"s, "*** Invalid file name! ***"},
      {"UTF-16 little-endian, no byte-order mark", "N\0.\0t\0x\0t\0\n\0"s,
       "*** Invalid file name! ***"},
      {"UTF-16 big-endian: a dot in the first byte pair", "\x4E.\0.\0t\0x\0t\n"s,
       "*** Couldn't open N. ***"},
      {"a NUL as the 60th character", std::string(55, 'n') + ".txt\0more\n"s,
       "*** Couldn't open " + std::string(55, 'n') + ".txt ***"},
      {"no dot", "notes\0txt\n"s, "*** Invalid file name! ***"},
      // UTF-16 whose first 60 bytes hold no NUL: the NUL comes later in the
      // line, as it does in every UTF-16 line break (0D 00 0A 00).
      {"UTF-16 little-endian, the first NUL after 60 bytes", utf16le + ".\0t\0x\0t\0\r\0\n\0"s,
       "*** Couldn't open " + utf16le.substr(0, 60) + " ***"},
      {"UTF-16 big-endian, the first NUL after 60 bytes", utf16be + "\0.\0t\0x\0t\0\r\0\n"s,
       "*** Couldn't open " + utf16be.substr(0, 60) + " ***"},
      {"a NUL far in the rest of the line", sixty + std::string(900, 'x') + "\0\n"s,
       "*** Couldn't open " + sixty + " ***"},
      {"a NUL right after the 60th character", sixty + "\0\n"s,
       "*** Couldn't open " + sixty + " ***"},
      {"a NUL after 60 characters without a dot", std::string(70, 'n') + "\0\n"s,
       "*** Invalid file name! ***"},
      // The NUL anywhere among the characters dropped, not only the last.
      {"a NUL inside the rest of the line", sixty + "x\0y\n"s,
       "*** Couldn't open " + sixty + " ***"},
      {"a NUL right after the 60th character, more after it", sixty + "\0y\n"s,
       "*** Couldn't open " + sixty + " ***"},
      {"a NUL among the characters dropped, the line unended",
       sixty + "x\0"s + std::string(500, 'y'), "*** Couldn't open " + sixty + " ***"},
      {"a NUL as the 1,000th character dropped", sixty + std::string(999, 'x') + "\0y\n"s,
       "*** Couldn't open " + sixty + " ***"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.addFile("notes.txt", "keep\n");
    platform.addFile("N", "keep\n");
    platform.addFile("N (tidyline).txt", "old copy");
    platform.addFile(" (tidyline).txt", "old copy");
    platform.addFile(utf16le.substr(0, 60), "keep\n");
    platform.addFile(utf16be.substr(0, 60), "keep\n");
    platform.addFile(sixty, "keep\n");
    DialogueRun run = testing::runDialogueWith(platform, c.typed);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.screen, kPrompt + c.message) << c.what;
    EXPECT_EQ(platform.contentOf("notes.txt"), "keep\n") << c.what;
    EXPECT_EQ(platform.contentOf("N (tidyline).txt"), "old copy") << c.what;
    EXPECT_FALSE(platform.exists("notes (tidyline).txt")) << c.what;
    EXPECT_FALSE(platform.exists("")) << c.what;
    EXPECT_EQ(platform.contentOf(" (tidyline).txt"), "old copy") << c.what;
    EXPECT_FALSE(platform.exists(std::string(56, 'n') + " (tidyline).txt")) << c.what;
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

// No Windows name holds a '"': there a line between quotes (a file dropped
// on the console window, a path from Explorer's "Copy as path") is the name
// they hold, and the copy's name is made from it. Elsewhere a '"' is a
// character of the name like any other.
TEST(Dialogue, ALineBetweenQuotes) {
#ifdef _WIN32
  const std::string input = "a b.txt", output = "a b (tidyline).txt";
#else
  const std::string input = "\"a b.txt\"", output = "\"a b (tidyline).txt";
#endif
  FakePlatform platform;
  platform.addFile(input, "x\ry");
  DialogueRun run = testing::runDialogueWith(platform, "\"a b.txt\"\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen, kPrompt + kDone + output);
  EXPECT_EQ(platform.contentOf(output), "x\r\ny");
  EXPECT_EQ(platform.contentOf(input), "x\ry");
}

// A console window of the program's own (started from Explorer) closes with
// it: after the last message, whatever it is, the run asks for Enter and
// takes one more line of the keyboard, typed after it asks: what was typed
// ahead (an Enter with the name, a second line, a line too long to be
// dropped whole) is dropped just before. In a window a shell shares, with
// the keyboard elsewhere or unreadable, nothing changes.
TEST(Dialogue, AWindowOfItsOwnStaysUntilEnter) {
  struct Case {
    const char* what;
    std::string typed;  // before the request
    bool keyboardOnConsole;
    bool ownWindow;
    std::string message;
    int status;
    bool held;           // the request to press Enter follows the message
    std::string unread;  // what the keyboard holds after the run
    std::vector<std::size_t> readStrides = {};
    std::set<int> failingReads = {};
    // What the user types once what was typed ahead is dropped.
    std::string typedLater = "Enter\nnext\n";
  };
  const std::string done = kDone + "n (tidyline).txt";
  const std::string invalid = "*** Invalid file name! ***";
  const Case cases[] = {
      {"own, converted", "n.txt\n", true, true, done, 0, true, "next\n"},
      {"own, Enter typed with the name", "n.txt\n\n", true, true, done, 0, true, "next\n"},
      {"own, a second line typed with the name", "n.txt\nmore\n", true, true, done, 0, true,
       "next\n"},
      {"own, a line longer than the part dropped with it", std::string(1100, 'x') + "\n", true,
       true, invalid, 1, true, "next\n"},
      {"own, a CR LF read in pieces", "n\r\n\r\n", true, true, invalid, 1, true, "next\n", {1}},
      {"own, the keyboard ends while it waits",
       "n.txt\nx\n",
       true,
       true,
       done,
       0,
       true,
       "",
       {},
       {},
       ""},
      {"own, an input that can't be opened", "d.txt\nx\n", true, true,
       "*** Couldn't open d.txt ***", 1, true, "next\n"},
      // A Ctrl-Z ends one line of a console, not the console: the keyboard is
      // read again.
      {"own, a Ctrl-Z for the name", "\x1A\nx\n", true, true, invalid, 1, true, "next\n", {2}},
      {"own, the keyboard can't be read",
       "n.txt\nEnter\n",
       true,
       true,
       invalid,
       1,
       false,
       "",
       {},
       {0}},
      {"own, the keyboard piped", "n.txt\nEnter\nnext\n", false, true, done, 0, false,
       "Enter\nnext\n"},
      {"shared, converted", "n.txt\nEnter\nnext\n", true, false, done, 0, false, "Enter\nnext\n"},
      {"shared, an invalid name", "n\nEnter\nnext\n", true, false, invalid, 1, false,
       "Enter\nnext\n"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.addFile("n.txt", "a\rb");
    platform.addDirectory("d.txt");
    platform.readStrides = c.readStrides;
    platform.failingReads = c.failingReads;
    const Handle keys = platform.openStream(
        c.typed, c.keyboardOnConsole ? DeviceKind::character : DeviceKind::pipe);
    const Handle screen = platform.openStream("", DeviceKind::character);
    platform.standardInputHandle = keys;
    platform.standardOutputHandle = screen;
    if (c.keyboardOnConsole) platform.consoleInputs.insert(keys);
    platform.typedLater[keys] = c.typedLater;
    if (c.ownWindow) platform.ownConsoleWindows.insert(screen);
    TextWriter console(screen, platform);
    TextReader keyboard(keys, &console, platform);
    TextFileReader input(platform);
    TextFileWriter output(platform);
    EXPECT_EQ(runDialogue(keyboard, console, platform, input, output), c.status) << c.what;
    console.flush();
    EXPECT_EQ(platform.writtenTo(screen), kPrompt + c.message + (c.held ? kCloseRequest : ""))
        << c.what;
    EXPECT_EQ(testing::takeAll(keyboard), c.unread) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(platform.contentOf("n (tidyline).txt"), "a\r\nb") << c.what;
    }
  }
}

}  // namespace
}  // namespace tidyline
