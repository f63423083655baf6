#include "textio/text_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "linebreaks/testing/translation_model.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/printers.h"
#include "textio/testing/take_all.h"
#include "textio/text_file.h"
#include "textio/text_writer.h"

namespace tidyline {
namespace {

using testing::FakePlatform;
using testing::takeAll;

const DeviceKind kAllKinds[] = {DeviceKind::disk, DeviceKind::pipe, DeviceKind::character};

struct ReadSetup {
  DeviceKind kind;
  std::vector<std::size_t> strides;
  std::size_t blockSize;
};

std::string describe(const ReadSetup& setup) {
  std::ostringstream text;
  text << setup.kind << ", block " << setup.blockSize << ", strides";
  for (std::size_t s : setup.strides) text << ' ' << s;
  return text.str();
}

std::vector<ReadSetup> allSetups() {
  const std::vector<std::vector<std::size_t>> strides = {
      {}, {1}, {2}, {3}, {7}, {511}, {512}, {513}, {511, 1, 2}, {100, 511, 1}};
  std::vector<ReadSetup> setups;
  for (DeviceKind kind : kAllKinds) {
    for (const auto& s : strides) setups.push_back({kind, s, kChunkSize});
    for (std::size_t block : {2u, 3u}) setups.push_back({kind, {}, block});
  }
  return setups;
}

std::string readThrough(const ReadSetup& setup, const std::string& bytes, FakePlatform& platform) {
  platform.readStrides = setup.strides;
  Handle handle = platform.openStream(bytes, setup.kind);
  TextReader reader(handle, nullptr, platform, setup.blockSize);
  std::string text = takeAll(reader);
  EXPECT_TRUE(reader.eof() && reader.fail() && !reader.bad()) << describe(setup);
  return text;
}

std::string padded(std::size_t at, const std::string& bytes, const std::string& tail = "tail") {
  return std::string(at, 'a') + bytes + tail;
}

TEST(TextReaderTranslation, SpecialBytesAroundTheBlockBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Positions are 0-based: index 511 is the 512th byte, the last of a block.
  const Case cases[] = {
      {"CR LF at 511/512", padded(511, "\r\n")},
      {"CR x at 511/512", padded(511, "\rx")},
      {"CR LF at 510/511", padded(510, "\r\n")},
      {"CR LF at 512/513", padded(512, "\r\n")},
      {"CR CR LF across", padded(510, "\r\r\n")},
      {"LF CR at 511/512", padded(511, "\n\r")},
      {"CR at the very end", padded(511, "\r", "")},
      {"CR CR at the end", padded(510, "\r\r", "")},
      {"lone CRs", padded(509, "\r\r\r\rx\r")},
      {"Ctrl-Z at 510", padded(510, "\x1A")},
      {"Ctrl-Z at 511", padded(511, "\x1A")},
      {"Ctrl-Z at 512", padded(512, "\x1A")},
      {"CR then Ctrl-Z at 511/512", padded(511, "\r\x1A")},
      {"Ctrl-Z first",
       "\x1A"
       "abc"},
      {"empty", ""},
  };
  for (const ReadSetup& setup : allSetups()) {
    for (const Case& c : cases) {
      // A console goes on reading after a Ctrl-Z; that is tested on its own.
      if (setup.kind == DeviceKind::character && c.bytes.find('\x1A') != std::string::npos)
        continue;
      FakePlatform platform;
      EXPECT_EQ(readThrough(setup, c.bytes, platform), testing::modelRead(c.bytes))
          << c.what << "; " << describe(setup);
    }
  }
}

TEST(TextReaderTranslation, GeneratedInputsMatchTheRule) {
  const char alphabet[] = {'a', '\r', '\n', '\r', '\f', '\x1A'};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    std::size_t length = 900 + next() % 700;
    bool ctrlZ = round % 4 == 0;
    for (std::size_t i = 0; i < length; ++i) bytes += alphabet[next() % (ctrlZ ? 6 : 5)];
    for (const ReadSetup& setup : allSetups()) {
      if (setup.kind == DeviceKind::character && ctrlZ) continue;
      FakePlatform platform;
      EXPECT_EQ(readThrough(setup, bytes, platform), testing::modelRead(bytes))
          << "round " << round << "; " << describe(setup);
    }
  }
}

TEST(TextReaderTranslation, CtrlZOnAConsoleEndsOnlyItsChunk) {
  FakePlatform platform;
  platform.readStrides = {3, 2, 2, 2};
  TextReader console(platform.openStream("ab\x1A"
                                         "cd"
                                         "\x1A"
                                         "e"
                                         "fg",
                                         DeviceKind::character),
                     nullptr, platform);
  // The chunk that begins with Ctrl-Z yields nothing: that is one end of input.
  EXPECT_EQ(takeAll(console), "abcd");
  console.clear();
  EXPECT_EQ(takeAll(console), "fg");

  for (DeviceKind kind : {DeviceKind::disk, DeviceKind::pipe}) {
    FakePlatform other;
    other.readStrides = {3, 2, 2};
    TextReader reader(other.openStream("ab\x1A"
                                       "cd",
                                       kind),
                      nullptr, other);
    EXPECT_EQ(takeAll(reader), "ab");
    reader.clear();
    int calls = other.readCalls();
    EXPECT_EQ(takeAll(reader), "") << "nothing after a Ctrl-Z is ever read";
    EXPECT_EQ(other.readCalls(), calls);
  }
}

// A chunk that ends in CR on a pipe or console reads one byte more to decide;
// when that byte is a Ctrl-Z, the input (or, on a console, the fetch) ends
// there: no read waits for bytes that can't change the text, and on a
// console what is typed after it is the next fetch's.
TEST(TextReaderPlatformCalls, ACtrlZHeldOverEndsWithoutAnotherRead) {
  for (DeviceKind kind : {DeviceKind::pipe, DeviceKind::character}) {
    FakePlatform platform;
    platform.readStrides = {2, 1, 3};
    TextReader reader(platform.openStream("a\r\x1A"
                                          "bc\n",
                                          kind),
                      nullptr, platform);
    EXPECT_EQ(takeAll(reader), "a\r") << kind;
    EXPECT_EQ(platform.readCalls(), 2) << kind << ": the chunk and the byte after its CR";
    reader.clear();
    EXPECT_EQ(takeAll(reader), kind == DeviceKind::character ? "bc\n" : "") << kind;
  }
}

TEST(TextReaderPlatformCalls, OneReadPerBlockPlusOneByteForATrailingCr) {
  FakePlatform plain;
  TextReader reader(plain.openStream(std::string(2048, 'a'), DeviceKind::disk), nullptr, plain);
  EXPECT_EQ(takeAll(reader).size(), 2048u);
  EXPECT_EQ(plain.readCalls(), 5);  // four blocks, then the end

  FakePlatform disk;
  TextReader crx(disk.openStream(padded(511, "\rx", ""), DeviceKind::disk), nullptr, disk);
  EXPECT_EQ(takeAll(crx), padded(511, "\rx", ""));
  EXPECT_EQ(disk.readCalls(), 4);  // block, the byte after the CR, the rest, the end
  EXPECT_EQ(disk.stepBackCalls(), 1);

  FakePlatform pipe;
  TextReader piped(pipe.openStream(padded(511, "\rx", ""), DeviceKind::pipe), nullptr, pipe);
  EXPECT_EQ(takeAll(piped), padded(511, "\rx", ""));
  EXPECT_EQ(pipe.stepBackCalls(), 0);
}

// A disk file that a writer appends to right after the reader has met its
// end, as another program may while the copy is made.
class AppendedAfterTheEnd : public FakePlatform {
 public:
  AppendedAfterTheEnd(const std::string& content, std::string appended)
      : content_(content), appended_(std::move(appended)) {
    addFile("in.txt", content);
    bool created = false;
    writer_ = openFile("in.txt", Access::write, created);
  }
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    std::ptrdiff_t n = FakePlatform::read(handle, buffer, size);
    if (n == 0 && !appended_.empty()) {
      // Written from the start, as it was plus what is appended.
      const std::string grown = content_ + appended_;
      FakePlatform::write(writer_, grown.data(), grown.size());
      appended_.clear();
    }
    return n;
  }

 private:
  std::string content_;
  std::string appended_;
  Handle writer_ = kNoHandle;
};

// The end of a disk file, once seen, is the end of the input: a CR that was
// its last byte stays a CR, and what is appended later is not read, neither
// through the named file's block nor without it; the copy is of one state
// the file had.
TEST(TextReaderEnd, TheEndSeenOnADiskFileIsTheEndOfTheInput) {
  struct Case {
    const char* what;
    std::string content;
    std::string appended;
  };
  const Case cases[] = {
      {"a CR last, then an LF appended", "abc\r", "\nDEF"},
      {"a CR as the last byte of a full chunk", padded(511, "\r", ""), "\nDEF"},
      {"text appended", "abc", "DEF"},
  };
  for (const Case& c : cases) {
    for (const bool named : {false, true}) {
      AppendedAfterTheEnd platform(c.content, c.appended);
      std::string text;
      if (named) {
        TextFileReader reader(platform);
        reader.open("in.txt");
        text = takeAll(reader);
        reader.clear();
        text += takeAll(reader);
      } else {
        bool created = false;
        TextReader reader(platform.openFile("in.txt", Access::read, created), nullptr, platform);
        text = takeAll(reader);
        reader.clear();
        text += takeAll(reader);
      }
      EXPECT_EQ(text, c.content) << c.what << (named ? ", named" : "");
      EXPECT_EQ(platform.contentOf("in.txt"), c.content + c.appended) << c.what;
    }
  }
}

TEST(TextReaderFailures, ReadErrorEndsTheInputWithBad) {
  FakePlatform platform;
  platform.failingReads = {1};
  TextReader reader(platform.openStream(std::string(1000, 'a'), DeviceKind::disk), nullptr,
                    platform);
  EXPECT_EQ(takeAll(reader), std::string(512, 'a'));
  EXPECT_TRUE(reader.eof() && reader.fail() && reader.bad());
  int calls = platform.readCalls();
  reader.clear();
  takeAll(reader);
  EXPECT_TRUE(reader.bad()) << "a failed handle stays failed";
  EXPECT_EQ(platform.readCalls(), calls) << "and is not read again";
}

TEST(TextReaderFailures, ReadErrorOnTheByteAfterATrailingCr) {
  for (DeviceKind kind : kAllKinds) {
    FakePlatform platform;
    platform.failingReads = {1};
    TextReader reader(platform.openStream(padded(511, "\r\n"), kind), nullptr, platform);
    EXPECT_EQ(takeAll(reader), padded(511, "\r", ""));
    EXPECT_TRUE(reader.bad());
  }
}

TEST(TextReaderFailures, StepBackFailureLosesNothing) {
  for (const std::string& bytes :
       {padded(511, "\rx"), padded(511, "\r\n"), padded(511, "\r\x1A")}) {
    FakePlatform platform;
    platform.failStepBack = true;
    TextReader reader(platform.openStream(bytes, DeviceKind::disk), nullptr, platform);
    EXPECT_EQ(takeAll(reader), testing::modelRead(bytes));
    EXPECT_FALSE(reader.bad());
  }
}

// (On a console, where an end typed by the user is not the end of all input;
// a disk file's end is: TheEndSeenOnADiskFileIsTheEndOfTheInput.)
TEST(TextReaderState, AnyFlagMakesEveryReadFailAndDoNothing) {
  FakePlatform platform;
  TextReader reader(platform.openStream("", DeviceKind::character), nullptr, platform);
  char ch = 'x';
  reader.get(ch);
  ASSERT_TRUE(reader.eof() && reader.fail());
  EXPECT_EQ(ch, 'x');
  int calls = platform.readCalls();

  char buffer[8] = "junk";
  reader.get(buffer, 8, '\n');
  EXPECT_STREQ(buffer, "");
  reader.ignore(10, '\n');
  reader.get(ch);
  EXPECT_EQ(platform.readCalls(), calls);
  EXPECT_TRUE(reader.eof() && reader.fail() && !reader.bad());

  reader.clear();
  EXPECT_FALSE(reader.eof() || reader.fail());
  reader.get(ch);
  EXPECT_TRUE(reader.eof() && reader.fail()) << "a cleared reader reads again";
  EXPECT_EQ(platform.readCalls(), calls + 1);
}

// The state a line read or an ignore leaves, and the character after it.
struct After {
  bool eof;
  bool fail;
  int next;  // the next character, or -1 for the end of input
};

// Checks `after` on `reader`, taking the next character (after clear()).
void expectAfter(TextReader& reader, const After& after, const char* what) {
  EXPECT_EQ(reader.eof(), after.eof) << what;
  EXPECT_EQ(reader.fail(), after.fail) << what;
  reader.clear();
  char ch = 0;
  EXPECT_EQ(reader.get(ch) ? static_cast<unsigned char>(ch) : -1, after.next) << what;
}

TEST(TextReaderGetLine, TakesUpToTheLimitOrTheDelimiter) {
  struct LineCase {
    const char* what;
    std::string input;
    int limit;
    std::string taken;
    After after;
  };
  const std::string seventy(70, 'n');
  const LineCase cases[] = {
      {"a line", "abc\nrest", 61, "abc", {false, false, '\n'}},
      {"an empty line", "\nabc", 61, "", {false, false, '\n'}},
      {"no line break", "abc", 61, "abc", {true, false, -1}},
      {"at the end", "", 61, "", {true, true, -1}},
      {"longer than the limit", seventy + "\n", 61, seventy.substr(0, 60), {false, false, 'n'}},
      {"exactly the limit",
       seventy.substr(0, 60) + "\n",
       61,
       seventy.substr(0, 60),
       {false, false, '\n'}},
      {"limit one", "abc", 1, "", {false, false, 'a'}},
      {"CR LF ends the line", "ab\r\ncd", 61, "ab", {false, false, '\n'}},
      {"lone CR is taken", "a\rb\n", 61, "a\rb", {false, false, '\n'}},
      {"NUL is a character",
       std::string("a\0b\n", 4),
       61,
       std::string("a\0b", 3),
       {false, false, '\n'}},
  };
  for (const LineCase& c : cases) {
    for (std::size_t stride : {0u, 1u, 2u}) {
      FakePlatform platform;
      if (stride) platform.readStrides = {stride};
      TextReader reader(platform.openStream(c.input, DeviceKind::pipe), nullptr, platform);
      char buffer[80];
      std::memset(buffer, '#', sizeof buffer);
      reader.get(buffer, c.limit, '\n');
      EXPECT_EQ(std::string(buffer, c.taken.size()), c.taken) << c.what;
      EXPECT_EQ(buffer[c.taken.size()], '\0') << c.what;
      expectAfter(reader, c.after, c.what);
    }
  }
}

TEST(TextReaderGetLine, ZeroLimitWritesNothing) {
  FakePlatform platform;
  TextReader reader(platform.openStream("abc", DeviceKind::pipe), nullptr, platform);
  char buffer[4] = "xyz";
  reader.get(buffer, 0, '\n');
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_FALSE(reader.fail());
}

TEST(TextReaderIgnore, DropsUpToCountOrThroughTheDelimiter) {
  struct IgnoreCase {
    const char* what;
    std::string input;
    int count;
    After after;
  };
  const IgnoreCase cases[] = {
      {"through the delimiter", "abc\nxyz", 1000, {false, false, 'x'}},
      {"count reached first", "abcdef\n", 3, {false, false, 'd'}},
      {"delimiter is the last counted", "ab\nc", 3, {false, false, 'c'}},
      {"ends before the delimiter", "abc", 1000, {true, false, -1}},
      {"at the end", "", 1000, {true, true, -1}},
      {"nothing to drop", "abc", 0, {false, false, 'a'}},
      {"a CR LF is one delimiter", "ab\r\ncd", 1000, {false, false, 'c'}},
  };
  for (const IgnoreCase& c : cases) {
    for (std::size_t stride : {0u, 1u}) {
      FakePlatform platform;
      if (stride) platform.readStrides = {stride};
      TextReader reader(platform.openStream(c.input, DeviceKind::disk), nullptr, platform);
      reader.ignore(c.count, '\n');
      expectAfter(reader, c.after, c.what);
    }
  }
}

TEST(TextReaderTie, FlushesTheWriterOnlyBeforeWaitingForInput) {
  FakePlatform platform;
  Handle screen = platform.openStream("", DeviceKind::character);
  TextWriter console(screen, platform);
  platform.readStrides = {3};
  TextReader keyboard(platform.openStream("abcdef", DeviceKind::character), &console, platform);

  console.write("prompt");
  EXPECT_EQ(platform.writtenTo(screen), "");
  char ch = 0;
  keyboard.get(ch);
  EXPECT_EQ(platform.writtenTo(screen), "prompt");

  console.write("more");
  keyboard.get(ch);  // 'b' is already in the get area: no waiting, no flush
  EXPECT_EQ(platform.writtenTo(screen), "prompt");
  keyboard.get(ch);
  keyboard.get(ch);  // 'd' needs a fetch
  EXPECT_EQ(platform.writtenTo(screen), "promptmore");
}

// A read that starts with nothing in hand writes the tied writer out first.
// With a character in hand, a read that needs no more input writes nothing
// out; one that goes on to wait for input writes it out first.
TEST(TextReaderTie, FlushesOnlyWhenTheReadMustWaitForInput) {
  struct Case {
    const char* what;
    void (*read)(TextReader&);
    bool flushedWithNothingInHand;
    bool flushedWithACharacterInHand;
  };
  const Case cases[] = {
      {"get(char&)",
       [](TextReader& r) {
         char ch = 0;
         r.get(ch);
       },
       true, false},
      {"get(buffer, 1)",
       [](TextReader& r) {
         char b[1];
         r.get(b, 1, '\n');
       },
       true, false},
      {"get(buffer, 2)",
       [](TextReader& r) {
         char b[2];
         r.get(b, 2, '\n');
       },
       true, false},
      {"get(buffer, 8)",
       [](TextReader& r) {
         char b[8];
         r.get(b, 8, '\n');
       },
       true, true},
      {"ignore(0)", [](TextReader& r) { r.ignore(0, '\n'); }, true, false},
      {"ignore(5)", [](TextReader& r) { r.ignore(5, '\n'); }, true, true},
  };
  for (const Case& c : cases) {
    for (bool inHand : {false, true}) {
      FakePlatform platform;
      platform.readStrides = {2};
      Handle screen = platform.openStream("", DeviceKind::character);
      TextWriter console(screen, platform);
      TextReader keyboard(platform.openStream("abcd", DeviceKind::character), &console, platform);
      if (inHand) {
        char ch = 0;
        keyboard.get(ch);  // 'b' stays in hand
      }
      console.write("prompt");
      c.read(keyboard);
      bool flushed = inHand ? c.flushedWithACharacterInHand : c.flushedWithNothingInHand;
      EXPECT_EQ(platform.writtenTo(screen), flushed ? "prompt" : "")
          << c.what << (inHand ? ", a character in hand" : ", nothing in hand");
    }
  }
}

TEST(TextReaderState, GetReturnsWhetherItTookACharacter) {
  FakePlatform platform;
  TextReader reader(platform.openStream("a", DeviceKind::pipe), nullptr, platform);
  char ch = 0;
  EXPECT_TRUE(reader.get(ch));
  EXPECT_EQ(ch, 'a');
  EXPECT_FALSE(reader.get(ch));
  EXPECT_FALSE(reader.get(ch)) << "and again once flags are set";
}

TEST(TextReaderState, IgnoreAtTheEndAddsFailToEof) {
  FakePlatform platform;
  TextReader reader(platform.openStream("abc", DeviceKind::pipe), nullptr, platform);
  char line[8];
  reader.get(line, 8, '\n');
  ASSERT_TRUE(reader.eof() && !reader.fail());
  reader.ignore(1000, '\n');
  EXPECT_TRUE(reader.eof() && reader.fail());
}

TEST(TextReaderState, ALineReadWithAFlagSetStillEndsTheBuffer) {
  FakePlatform platform;
  TextReader reader(platform.openStream("", DeviceKind::pipe), nullptr, platform);
  char ch = 0;
  reader.get(ch);
  char buffer[1] = {'x'};
  reader.get(buffer, 1, '\n');
  EXPECT_EQ(buffer[0], '\0');
}

// Taking characters in bulk is the same as taking them one by one, and
// flags hold them back from both.
TEST(TextReaderBulk, AvailableAndConsumeAgreeWithGet) {
  FakePlatform platform;
  platform.addFile("in.txt", "ab\r\ncdef\r\ngh");
  TextFileReader reader(platform, 4);
  EXPECT_TRUE(reader.available().empty()) << "nothing fetched yet";
  reader.open("in.txt");
  char ch = 0;
  reader.get(ch);
  auto held = reader.available();
  EXPECT_EQ(std::string(held.begin(), held.end()), "b\n") << "the rest of the first chunk";
  reader.consume(1);
  reader.open("in.txt");  // refused: fail set, the LF held back
  EXPECT_TRUE(reader.available().empty());
  reader.clear();
  EXPECT_EQ(reader.available().size(), 0u) << "held back until a read asks";
  EXPECT_TRUE(reader.get(ch));
  EXPECT_EQ(ch, '\n') << "the held LF comes back first";
  std::string rest;
  while (reader.get(ch)) {
    rest += ch;
    held = reader.available();
    rest.append(held.begin(), held.end());
    reader.consume(held.size());
  }
  EXPECT_EQ(rest, "cdef\ngh");
  EXPECT_TRUE(reader.eof() && reader.fail());
}

// Where assertions are kept (the builds that test), taking more than is
// available stops the program instead of reading past the get area.
TEST(TextReaderBulk, ConsumingMoreThanIsAvailableIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  FakePlatform platform;
  TextReader reader(platform.openStream("abc", DeviceKind::pipe), nullptr, platform);
  char ch = 0;
  reader.get(ch);
  reader.consume(2);
  EXPECT_DEATH(reader.consume(1), "available");
#endif
}

TEST(TextReaderFailures, ABlockThatCannotBeAllocatedIsAReadError) {
  for (DeviceKind kind : kAllKinds) {
    FakePlatform platform;
    platform.failAllocations = true;
    TextReader reader(platform.openStream("text", kind), nullptr, platform);
    EXPECT_EQ(takeAll(reader), "");
    EXPECT_TRUE(reader.eof() && reader.fail() && reader.bad()) << "not a clean end of input";
    EXPECT_EQ(platform.readCalls(), 0);
  }
}

}  // namespace
}  // namespace tidyline
