#include "textio/text_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "linebreaks/testing/translation_model.h"
#include "platform/testing/fake_platform.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

using testing::FakePlatform;

std::string mixedText(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += "ab\n\r\x1A\n\n\0c"[(i * 7 + i / 5) % 9];
  return text;
}

void putAll(TextWriter& writer, const std::string& text) {
  for (char c : text) writer.put(c);
}

TEST(TextWriterTranslation, EveryLfGoesOutAsCrLf) {
  for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 1500u}) {
    for (std::size_t block : {kChunkSize, std::size_t{1}, std::size_t{3}}) {
      FakePlatform platform;
      Handle file = platform.openStream("", DeviceKind::disk);
      const std::string text = mixedText(size);
      {
        TextWriter writer(file, platform, block);
        putAll(writer, text);
        writer.flush();
        EXPECT_FALSE(writer.fail());
      }
      EXPECT_EQ(platform.writtenTo(file), testing::modelWrite(text))
          << size << " in blocks of " << block;
    }
  }
}

// The translation takes sixteen characters at a time where it can: an LF at
// each place in such a group, none, or several, and groups that straddle the
// end of the put area.
TEST(TextWriterTranslation, LfAtEveryPlaceInAGroupOfSixteen) {
  std::string text;
  for (std::size_t at = 0; at <= 16; ++at) {
    std::string group(16, static_cast<char>('a' + at));
    if (at < 16) group[at] = '\n';
    text += group;
  }
  text +=
      "0123\n56789\nbcdef"
      "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
      "x\n";
  for (std::size_t block : {kChunkSize, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
    FakePlatform platform;
    Handle file = platform.openStream("", DeviceKind::disk);
    {
      TextWriter writer(file, platform, block);
      writer.write(text.c_str());
    }
    EXPECT_EQ(platform.writtenTo(file), testing::modelWrite(text)) << "blocks of " << block;
  }
}

TEST(TextWriterTranslation, WritesOutOnlyWhenFullAndAnotherCharacterArrives) {
  FakePlatform platform;
  Handle file = platform.openStream("", DeviceKind::disk);
  TextWriter writer(file, platform);
  putAll(writer, std::string(512, 'a'));
  EXPECT_EQ(platform.writeCalls(), 0);
  writer.put('\n');
  EXPECT_EQ(platform.writeCalls(), 1);
  EXPECT_EQ(platform.writtenTo(file), std::string(512, 'a'));
  writer.write(std::string(1023, 'b').c_str());  // 511 fill the area, 512 more fill it again
  EXPECT_EQ(platform.writeCalls(), 2);
  writer.flush();
  EXPECT_EQ(platform.writtenTo(file), std::string(512, 'a') + "\r\n" + std::string(1023, 'b'));
}

TEST(TextWriterFailures, TheOneRetryOrBadAndFail) {
  using Fault = FakePlatform::WriteFault;
  struct Case {
    const char* what;
    std::map<int, Fault> faults;
    int failFrom;
    bool fails;
    int calls;  // write calls in all, however long the writer goes on
  };
  const Case cases[] = {
      {"no fault", {}, -1, false, 4},
      {"one error, retried", {{0, Fault{}}}, -1, false, 5},
      {"one short write, rest retried", {{1, Fault{false, 100}}}, -1, false, 5},
      {"short write ending between CR and LF", {{1, Fault{false, 0, true}}}, -1, false, 5},
      {"one byte delivered, rest retried", {{1, Fault{false, 1}}}, -1, false, 5},
      {"only the CR of a block's first LF delivered", {{2, Fault{false, 0, true}}}, -1, false, 5},
      {"nothing delivered twice", {{1, Fault{false, 0}}, {2, Fault{false, 0}}}, -1, true, 3},
      {"error, then short", {{0, Fault{}}, {1, Fault{false, 5}}}, -1, true, 2},
      {"every write fails", {}, 0, true, 2},
      {"fails from the last block", {}, 2, true, 4},
  };
  // Three blocks of text; the second begins "ab\n", so 3 bytes end after its
  // CR; the third begins with LF.
  const std::string text = std::string(512, 'x') + "ab\n" + std::string(509, 'y') + "\nz\nend";
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.writeFaults = c.faults;
    platform.failWritesFrom = c.failFrom;
    Handle file = platform.openStream("", DeviceKind::disk);
    TextWriter writer(file, platform);
    putAll(writer, text);
    writer.flush();
    writer.put('!');
    writer.flush();
    EXPECT_EQ(writer.fail(), c.fails) << c.what;
    EXPECT_EQ(writer.bad(), c.fails) << c.what;
    EXPECT_EQ(platform.writeCalls(), c.calls) << c.what;
    if (!c.fails) {
      EXPECT_EQ(platform.writtenTo(file), testing::modelWrite(text + "!")) << c.what;
    }
    // What went out is always a prefix of the right bytes: nothing doubled.
    const std::string& out = platform.writtenTo(file);
    EXPECT_EQ(out, testing::modelWrite(text + "!").substr(0, out.size())) << c.what;
  }
}

TEST(TextWriterFailures, WriteSetsBadWhenTheTextCannotBePlaced) {
  FakePlatform platform;
  platform.failWritesFrom = 0;
  Handle file = platform.openStream("", DeviceKind::disk);
  TextWriter writer(file, platform);
  writer.write(std::string(600, 'w').c_str());
  EXPECT_TRUE(writer.bad() && writer.fail());
  EXPECT_EQ(platform.writeCalls(), 2);
}

TEST(TextWriterTranslation, WriteCrossesTheEndOfThePutArea) {
  for (std::size_t block : {kChunkSize, std::size_t{1}, std::size_t{7}}) {
    FakePlatform platform;
    Handle file = platform.openStream("", DeviceKind::disk);
    std::string text = mixedText(1500);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());  // write() stops at NUL
    {
      TextWriter writer(file, platform, block);
      writer.put('<');
      writer.write(text.c_str());
      writer.put('>');
    }
    EXPECT_EQ(platform.writtenTo(file), testing::modelWrite("<" + text + ">"))
        << "blocks of " << block;
  }
}

// Writing in bulk is the same as putting characters one by one: the room is
// what is left of the put area, and no room is given while a flag is set.
TEST(TextWriterBulk, RoomAndCommitAgreeWithPut) {
  FakePlatform platform;
  Handle file = platform.openStream("", DeviceKind::disk);
  TextWriter writer(file, platform, 8);
  EXPECT_TRUE(writer.room().empty()) << "no put area yet";
  writer.put('a');
  auto room = writer.room();
  ASSERT_EQ(room.size(), 7u);
  std::memcpy(room.data(), "b\ncd", 4);
  writer.commit(4);
  EXPECT_EQ(writer.room().size(), 3u);
  writer.commit(0);
  writer.write("efg");
  EXPECT_TRUE(writer.room().empty()) << "full";
  EXPECT_EQ(platform.writeCalls(), 0);
  writer.put('\n');
  EXPECT_EQ(platform.writtenTo(file), "ab\r\ncdefg");
  EXPECT_EQ(writer.room().size(), 7u);

  platform.failWritesFrom = 0;
  writer.flush();
  ASSERT_TRUE(writer.bad());
  EXPECT_TRUE(writer.room().empty()) << "a flag set: no room";
  writer.clear();
  EXPECT_TRUE(writer.room().empty()) << "until put() has made it again";
}

// Where assertions are kept (the builds that test), appending more than the
// room stops the program instead of writing past the put area.
TEST(TextWriterBulk, CommittingMoreThanTheRoomIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  FakePlatform platform;
  TextWriter writer(platform.openStream("", DeviceKind::disk), platform, 4);
  writer.put('a');
  writer.commit(3);
  EXPECT_DEATH(writer.commit(1), "room");
#endif
}

TEST(TextWriterFailures, ABlockThatCannotBeAllocatedLosesTheText) {
  FakePlatform platform;
  platform.failAllocations = true;
  Handle file = platform.openStream("", DeviceKind::disk);
  TextWriter writer(file, platform);
  writer.put('a');
  EXPECT_TRUE(writer.bad() && writer.fail());
  writer.clear();
  writer.write("text");
  EXPECT_TRUE(writer.bad() && writer.fail());
  writer.flush();
  EXPECT_EQ(platform.writeCalls(), 0);
}

// A flag set while the put area has room, and a flush that succeeds: put()
// must still drop its character.
TEST(TextWriterState, AFlushDoesNotReopenAFailedWriter) {
  FakePlatform platform;
  // A device, written without a large block: each write goes straight to
  // it, which then shows what each flush delivered.
  platform.addFile("a.txt", "", DeviceKind::character);
  TextFileWriter writer(platform);
  writer.open("a.txt");
  writer.put('a');
  writer.open("b.txt");
  ASSERT_TRUE(writer.fail());
  writer.flush();
  writer.put('x');
  writer.write("yz");
  EXPECT_EQ(platform.contentOf("a.txt"), "a");
  writer.clear();
  writer.put('b');
  writer.close();
  EXPECT_EQ(platform.contentOf("a.txt"), "ab");
  EXPECT_FALSE(platform.exists("b.txt"));
}

TEST(TextWriterState, AnyFlagMakesPutAndWriteDoNothing) {
  FakePlatform platform;
  Handle file = platform.openStream("", DeviceKind::disk);
  TextWriter writer(file, platform);
  writer.put('a');
  platform.failWritesFrom = 0;
  writer.flush();
  ASSERT_TRUE(writer.bad());
  writer.clear();
  EXPECT_FALSE(writer.fail());

  platform.failWritesFrom = -1;
  writer.put('b');
  writer.flush();
  EXPECT_EQ(platform.writtenTo(file), "ab") << "a cleared writer writes again";

  platform.failWritesFrom = 0;
  writer.flush();  // empty: nothing to fail
  EXPECT_FALSE(writer.fail());
  writer.put('c');
  writer.flush();
  ASSERT_TRUE(writer.bad());
  int calls = platform.writeCalls();
  writer.put('d');
  writer.write("text");
  writer.flush();
  EXPECT_EQ(platform.writeCalls(), calls) << "no write once bad is set";
}

// The platform learns the code page of what follows once what came before
// has gone out: the text keeps the code page it was written in.
TEST(TextWriterCodePage, WhatCameBeforeGoesOutFirst) {
  FakePlatform platform;
  Handle screen = platform.openStream("", DeviceKind::character);
  TextWriter console(screen, platform);
  console.showTextIn(65001);
  console.write("Couldn't open \n");
  console.showTextIn(1252);
  console.write("caf\xE9");
  console.flush();
  EXPECT_EQ(platform.writtenTo(screen), "Couldn't open \r\ncaf\xE9");
  using Change = std::pair<std::size_t, unsigned>;
  EXPECT_EQ(platform.shownCodePages[screen], (std::vector<Change>{{0, 65001}, {16, 1252}}));
  EXPECT_EQ(platform.writeCalls(), 2);
}

TEST(TextWriterLifetime, DestructionWritesOutThePutArea) {
  FakePlatform platform;
  Handle screen = platform.openStream("", DeviceKind::character);
  {
    TextWriter console(screen, platform);
    console.write("Done!\n");
  }
  EXPECT_EQ(platform.writtenTo(screen), "Done!\r\n");
}

}  // namespace
}  // namespace tidyline
