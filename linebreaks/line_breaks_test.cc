#include "linebreaks/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "linebreaks/instruction_set.h"
#include "linebreaks/testing/printers.h"
#include "linebreaks/testing/translation_model.h"

namespace tidyline {
namespace {

// Texts for the groups of the vector routines (sixteen bytes, thirty-two
// with AVX2): an LF at every place 0 to 32 of a group (32 meaning none), two
// or more LFs in one group, each at every length, so that groups end
// everywhere in the text.
std::vector<std::string> groupTexts() {
  using namespace std::string_literals;
  std::vector<std::string> bases;
  for (std::size_t group : {std::size_t{16}, std::size_t{32}}) {
    for (std::size_t at = 0; at <= group; ++at) {
      std::string text(3 * group, static_cast<char>('a' + at));
      if (at < group) {
        for (std::size_t place = at; place < text.size(); place += group) text[place] = '\n';
      }
      bases.push_back(text);
    }
  }
  bases.push_back(std::string(96, '\n'));
  bases.push_back("\n\nab\ncd\r\nef\n\x1A\n\0gh\n\n\n\nij\nklmno\n\npqrstuvwxyz\r\r\n0\n"s);
  bases.push_back("0123456789abcde\n\n123456789abcdef\n0\n23456789abcde\n0123456789abcdef"s +
                  "0123456789abcde\n\n"s);
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length) {
      texts.push_back(base.substr(0, length));
      // The same text starting one byte later in its group.
      if (length != 0) texts.push_back(base.substr(1, length - 1));
    }
  }
  return texts;
}

// Texts for the groups of the vector joins: short ones of CRs and LFs, a CR
// LF pair, a CR alone and CR CR LF at every place of a group of sixteen and
// of thirty-two, the pair across the end of a group among them, and texts of
// CR, LF and a letter that a simple generator makes; each at every length.
std::vector<std::string> crGroupTexts() {
  std::vector<std::string> bases = {
      "\r\n\r", "\n\r", "\r\r\n", "a\r\nb\rc\nd", "\r\r\r", "ab\r\n\r\n\r", "x\ry\r\n\n\r",
  };
  for (std::size_t group : {std::size_t{16}, std::size_t{32}}) {
    for (const std::string& mark :
         {std::string("\r\n"), std::string("\r"), std::string("\r\r\n")}) {
      for (std::size_t at = 0; at <= group; ++at) {
        std::string text(3 * group + 2, static_cast<char>('a' + at));
        for (std::size_t place = at; place < 3 * group; place += group)
          text.replace(place, mark.size(), mark);
        bases.push_back(text.substr(0, 3 * group + 2));
      }
    }
  }
  std::uint32_t state = 1;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int j = 0; j < 80; ++j) {
      state = state * 1103515245u + 12345u;
      text += "\r\na"[(state >> 16) % 3];
    }
    bases.push_back(text);
  }
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length)
      texts.push_back(base.substr(0, length));
  }
  return texts;
}

// Each row of the table, the plain one (the byte-by-byte routines) among
// them: its routines, called directly, and the routines the streams call
// with it made active.
class EachInstructionSet : public ::testing::TestWithParam<const InstructionSet*> {
 protected:
  void SetUp() override {
    if (!set().supported()) GTEST_SKIP() << "this processor has no " << set().name;
  }
  void TearDown() override { useInstructionSet(before_); }

  const InstructionSet& set() const { return *GetParam(); }

 private:
  const InstructionSet& before_ = activeInstructionSet();
};

// Against the model, with guard bytes after the end it returns: it may write
// kExpandLfSlack of them, and no more.
TEST_P(EachInstructionSet, ExpandLfFollowsTheModel) {
  constexpr std::size_t kGuard = 40;
  std::size_t mostPastTheEnd = 0;
  for (const std::string& text : groupTexts()) {
    const std::string expected = testing::modelWrite(text);
    // Two fillings, so that a byte written with the filling's own value shows.
    for (char filling : {'\xEE', '\x11'}) {
      std::string out(2 * text.size() + kGuard, filling);
      char* end = set().expandLf(text.data(), text.size(), out.data());
      std::size_t size = static_cast<std::size_t>(end - out.data());
      ASSERT_EQ(out.substr(0, size), expected) << ::testing::PrintToString(text);
      std::size_t last = out.find_last_not_of(filling);
      if (last != std::string::npos && last >= size) {
        mostPastTheEnd = std::max(mostPastTheEnd, last + 1 - size);
      }
    }
  }
  EXPECT_EQ(mostPastTheEnd, kExpandLfSlack);
}

// Against the model, in place and copied to a place before the bytes (as
// the vector joins hand them on), with guard bytes after the range: nothing
// is written past the range at all. The guard bytes are LFs, which a CR
// that ends the range must not pair with.
TEST_P(EachInstructionSet, JoinCrLfFollowsTheModel) {
  constexpr std::size_t kGuard = 40;
  int pairs = 0;
  for (const std::string& text : crGroupTexts()) {
    const std::string expected = testing::modelRead(text);
    pairs += static_cast<int>(text.size() - expected.size());
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5}}) {
      std::string buffer = std::string(before, '#') + text + std::string(kGuard, '\n');
      char* end = set().joinCrLf(buffer.data() + before, text.size(), buffer.data());
      std::size_t size = static_cast<std::size_t>(end - buffer.data());
      ASSERT_EQ(buffer.substr(0, size), expected)
          << ::testing::PrintToString(text) << ", moved " << before;
      EXPECT_EQ(buffer.substr(before + text.size()), std::string(kGuard, '\n'))
          << ::testing::PrintToString(text) << ", moved " << before;
    }
  }
  EXPECT_GT(pairs, 1000) << "the texts hold pairs to join";
}

// Texts for the one-pass conversion: each kind of line break (a pair, a CR
// alone, an LF alone, FF, and the pairs' neighbours), and a Ctrl-Z, at every
// place of a group of sixteen and of thirty-two, and texts of CR, LF, FF, a
// letter and now and then a Ctrl-Z that a simple generator makes; each at
// every length, so that a CR ends some and the groups end everywhere.
std::vector<std::string> crLfTexts() {
  std::vector<std::string> bases = {"\n", "\r", "\f", "\n\r\n", "\r\r\n\n", "\x1A\n"};
  for (std::size_t group : {std::size_t{16}, std::size_t{32}}) {
    for (const std::string& mark :
         {std::string("\r\n"), std::string("\r"), std::string("\n"), std::string("\f"),
          std::string("\r\r\n"), std::string("\n\r"), std::string("\x1A")}) {
      for (std::size_t at = 0; at <= group; ++at) {
        std::string text(3 * group + 2, static_cast<char>('a' + at));
        for (std::size_t place = at; place < 3 * group; place += group)
          text.replace(place, mark.size(), mark);
        bases.push_back(text.substr(0, 3 * group + 2));
      }
    }
  }
  std::uint32_t state = 7;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int j = 0; j < 90; ++j) {
      state = state * 1103515245u + 12345u;
      unsigned pick = (state >> 16) % 101;
      text += pick == 100 ? '\x1A' : "\r\n\fab"[pick % 5];
    }
    bases.push_back(text);
  }
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length)
      texts.push_back(base.substr(0, length));
  }
  return texts;
}

// What the one-pass conversion takes of `text`: up to its first Ctrl-Z, and
// not a CR that ends it.
std::size_t crLfTaken(const std::string& text) {
  std::size_t ctrlZ = text.find('\x1A');
  if (ctrlZ != std::string::npos) return ctrlZ;
  return !text.empty() && text.back() == '\r' ? text.size() - 1 : text.size();
}

// Against the model of the three in a row (the reading translation, the
// pass's rule, the writing translation) and against the plain row, with
// guard bytes after the end it returns: it may write kCrLfSlack of them,
// and no more.
TEST_P(EachInstructionSet, LineBreaksToCrLfFollowsTheModelAndThePlainRow) {
  constexpr std::size_t kGuard = 40;
  const InstructionSet& plain = *instructionSets().front();
  std::size_t mostPastTheEnd = 0;
  int expanded = 0;
  for (const std::string& text : crLfTexts()) {
    const std::size_t taken = crLfTaken(text);
    const std::string expected =
        testing::modelWrite(testing::referencePass(testing::modelRead(text.substr(0, taken))));
    std::string byPlain(2 * text.size() + kCrLfSlack, '#');
    CrLfProgress plainDid = plain.lineBreaksToCrLf(text.data(), text.size(), byPlain.data());
    byPlain.resize(static_cast<std::size_t>(plainDid.end - byPlain.data()));
    expanded += static_cast<int>(expected.size() - taken);
    for (char filling : {'\xEE', '\x11'}) {
      std::string out(2 * text.size() + kGuard, filling);
      CrLfProgress did = set().lineBreaksToCrLf(text.data(), text.size(), out.data());
      std::size_t size = static_cast<std::size_t>(did.end - out.data());
      ASSERT_EQ(did.taken, taken) << ::testing::PrintToString(text);
      ASSERT_EQ(out.substr(0, size), expected) << ::testing::PrintToString(text);
      ASSERT_EQ(out.substr(0, size), byPlain) << ::testing::PrintToString(text);
      std::size_t last = out.find_last_not_of(filling);
      if (last != std::string::npos && last >= size) {
        mostPastTheEnd = std::max(mostPastTheEnd, last + 1 - size);
      }
    }
  }
  EXPECT_LE(mostPastTheEnd, kCrLfSlack);
  EXPECT_GT(expanded, 10000) << "the texts hold line breaks to expand";
}

// Every byte value, each at every place of a group of up to thirty-two, and
// every length up to a few groups.
std::vector<std::string> passTexts() {
  std::string all;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) all += static_cast<char>(value * 7 + round);
  }
  std::vector<std::string> result;
  for (std::size_t start = 0; start < 33; ++start) {
    for (std::size_t length = 0; length <= 100; ++length)
      result.push_back(all.substr(start * 13, length));
  }
  result.push_back(all);
  result.push_back(std::string(200, '\r') + std::string(70, '\f'));
  return result;
}

// The bytes with the guard on both sides of them.
std::string guarded(const std::string& guard, const std::string& bytes) {
  std::string result = guard;
  result += bytes;
  result += guard;
  return result;
}

// Against the model of the pass's rule, copied and in place, with guard
// bytes on both sides that must stay.
TEST_P(EachInstructionSet, BreaksToLfFollowsTheModelAndWritesNothingElse) {
  const std::string guard(40, '\r');
  for (const std::string& text : passTexts()) {
    const std::string expected = testing::referencePass(text);
    std::string out = guarded(guard, std::string(text.size(), '#'));
    set().breaksToLf(text.data(), text.size(), out.data() + guard.size());
    ASSERT_EQ(out, guarded(guard, expected)) << ::testing::PrintToString(text);
    std::string inPlace = guarded(guard, text);
    set().breaksToLf(inPlace.data() + guard.size(), text.size(), inPlace.data() + guard.size());
    ASSERT_EQ(inPlace, guarded(guard, expected)) << ::testing::PrintToString(text);
  }
}

// The join the streams call, in place, with the first CR at every place of a
// group: it begins with the groups that end one byte before the end.
TEST_P(EachInstructionSet, JoinCrLfInPlaceWhereverTheFirstCrIs) {
  ASSERT_TRUE(useInstructionSet(set()));
  for (std::size_t lead = 0; lead <= 40; ++lead) {
    for (const std::string& tail : {std::string("\r\n"), std::string("\r"), std::string("\r\r\nx"),
                                    std::string("\r\nab\r\n") + std::string(40, 'c') + "\r\n"}) {
      for (std::size_t more = 0; more <= 70; more += 7) {
        std::string text = std::string(lead, 'a') + tail + std::string(more, 'b');
        for (std::size_t length = lead; length <= text.size(); ++length) {
          std::string bytes = text.substr(0, length) + std::string(40, '\n');
          std::size_t size = joinCrLf(bytes.data(), length);
          ASSERT_EQ(bytes.substr(0, size), testing::modelRead(text.substr(0, length)))
              << ::testing::PrintToString(text.substr(0, length));
          ASSERT_EQ(bytes.substr(length), std::string(40, '\n'));
        }
      }
    }
  }
}

// The routines the streams and the pass call, with the set made active.
TEST_P(EachInstructionSet, TheRoutinesCalledWithItActive) {
  ASSERT_TRUE(useInstructionSet(set()));
  EXPECT_EQ(&activeInstructionSet(), &set());
  std::string text = "ab\r\ncd\ref\r\n\r\n" + std::string(70, 'x') + "\r\n\n\f";
  std::string joined = text;
  joined.resize(joinCrLf(joined.data(), joined.size()));
  EXPECT_EQ(joined, testing::modelRead(text));
  std::string passed(joined.size(), '#');
  breaksToLf(joined.data(), joined.size(), passed.data());
  EXPECT_EQ(passed, testing::referencePass(joined));
  std::string expanded(2 * passed.size() + kExpandLfSlack, '\0');
  expanded.resize(static_cast<std::size_t>(expandLf(passed.data(), passed.size(), expanded.data()) -
                                           expanded.data()));
  EXPECT_EQ(expanded, testing::modelWrite(passed));
  std::string oneByOne(2 * text.size() + kCrLfSlack, '\0');
  CrLfProgress did = lineBreaksToCrLf(text.data(), text.size(), oneByOne.data());
  oneByOne.resize(static_cast<std::size_t>(did.end - oneByOne.data()));
  EXPECT_EQ(did.taken, text.size());
  EXPECT_EQ(oneByOne, expanded);
}

// A CR taken just before the bytes pairs with an LF first: the byte-by-byte
// form's last bytes after a vector form's groups.
TEST(LineBreaksToCrLf, AnLfFirstPairsWithTheCrBeforeItWhenTold) {
  struct Case {
    const char* text;
    bool afterCr;
    const char* expected;
  };
  for (const Case& c : {Case{"\nab", true, "\nab"}, Case{"\nab", false, "\r\nab"},
                        Case{"\n\n", true, "\n\r\n"}, Case{"a\n", true, "a\r\n"}}) {
    std::string text = c.text;
    std::string out(2 * text.size() + kCrLfSlack, '#');
    CrLfProgress did = lineBreaksToCrLfByteByByte(text.data(), text.size(), out.data(), c.afterCr);
    EXPECT_EQ(did.taken, text.size());
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(did.end - out.data())), c.expected)
        << ::testing::PrintToString(text) << (c.afterCr ? " after a CR" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EachInstructionSet, ::testing::ValuesIn(instructionSets()),
                         [](const ::testing::TestParamInfo<const InstructionSet*>& info) {
                           return std::string(info.param->name);
                         });

// The sets this build has routines for (CMake's TIDYLINE_<SET>), in the
// table's order, each with whether the processor, with its system, runs it:
// asked here without the table's help. A row missing from the table, or one
// that said no where the processor says yes, would have its tests skip
// without a word.
struct BuiltSet {
  std::string name;
  bool runs;
};

std::vector<BuiltSet> builtSets() {
  std::vector<BuiltSet> sets = {{"plain", true}};
#if defined(TIDYLINE_SSE2) || defined(TIDYLINE_AVX2)
  __builtin_cpu_init();
#endif
#if defined(TIDYLINE_SSE2)
  sets.push_back({"SSE2", __builtin_cpu_supports("sse2") != 0});
#endif
#if defined(TIDYLINE_AVX2)
  sets.push_back({"AVX2", __builtin_cpu_supports("avx2") != 0});
#endif
#if defined(TIDYLINE_NEON)
  // Advanced SIMD is part of every 64-bit ARM processor.
  sets.push_back({"NEON", true});
#endif
  return sets;
}

// Each set the build has is a row that says what the processor says, the
// best it runs is active, and a set it doesn't run is refused.
TEST(InstructionSets, TheBestTheProcessorRunsIsActive) {
  std::span<const InstructionSet* const> sets = instructionSets();
  const std::vector<BuiltSet> built = builtSets();
  ASSERT_EQ(sets.size(), built.size());
  EXPECT_EQ(sets.front()->groupSize, 1u);
  const InstructionSet* best = nullptr;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const InstructionSet* set = sets[i];
    ASSERT_EQ(set->name, built[i].name);
    EXPECT_EQ(set->supported(), built[i].runs) << set->name;
    EXPECT_EQ(set->groupSize & (set->groupSize - 1), 0u) << set->name << ": a power of two";
    if (built[i].runs) {
      best = set;
    } else {
      EXPECT_FALSE(useInstructionSet(*set)) << set->name;
    }
  }
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(&activeInstructionSet(), best) << activeInstructionSet().name;
  ASSERT_TRUE(useInstructionSet(*sets.front()));
  EXPECT_EQ(&activeInstructionSet(), sets.front());
  ASSERT_TRUE(useInstructionSet(*best));
  // A row that is not in the table is refused, even a copy of one.
  const InstructionSet copy = *best;
  EXPECT_FALSE(useInstructionSet(copy));
}

// Each row has routines of its own: a row that held another's would run
// those instead, with the same results, and every test of it would pass.
TEST(InstructionSets, EachRowHasItsOwnRoutines) {
  std::set<const void*> routines;
  std::size_t count = 0;
  for (const InstructionSet* set : instructionSets()) {
    for (const void* routine : {reinterpret_cast<const void*>(set->joinCrLf),
                                reinterpret_cast<const void*>(set->expandLf),
                                reinterpret_cast<const void*>(set->breaksToLf),
                                reinterpret_cast<const void*>(set->lineBreaksToCrLf)}) {
      routines.insert(routine);
      ++count;
    }
  }
  EXPECT_EQ(routines.size(), count);
}

// A row standing in for the active one, whose routines note each call and
// then run the active row's.
struct Watched {
  static inline const InstructionSet* real = nullptr;
  static inline std::vector<std::string> calls;
  static inline std::size_t joinedCount = 0;

  static char* joinCrLf(const char* in, std::size_t count, char* out) {
    calls.emplace_back("joinCrLf");
    joinedCount = count;
    return real->joinCrLf(in, count, out);
  }
  static char* expandLf(const char* in, std::size_t count, char* out) {
    calls.emplace_back("expandLf");
    return real->expandLf(in, count, out);
  }
  static void breaksToLf(const char* in, std::size_t count, char* out) {
    calls.emplace_back("breaksToLf");
    real->breaksToLf(in, count, out);
  }
  static CrLfProgress lineBreaksToCrLf(const char* in, std::size_t count, char* out) {
    calls.emplace_back("lineBreaksToCrLf");
    return real->lineBreaksToCrLf(in, count, out);
  }
};

// The routines the streams and the pass call go through the active row, and
// the join takes its groups of the row's size.
TEST(InstructionSets, TheRoutinesGoThroughTheActiveRow) {
  const InstructionSet& before = activeInstructionSet();
  Watched::real = &before;
  Watched::calls.clear();
  const InstructionSet watched{"watched",
                               64,
                               [] { return true; },
                               Watched::joinCrLf,
                               Watched::expandLf,
                               Watched::breaksToLf,
                               Watched::lineBreaksToCrLf};
  detail::activeSet = &watched;
  // The first CR at 134 of 200 bytes: the groups of 64 that end one byte
  // before the end start at 71; groups of any other size start elsewhere.
  std::string text = std::string(134, 'a') + "\r\n" + std::string(64, 'b');
  std::string joined = text;
  joined.resize(joinCrLf(joined.data(), joined.size()));
  std::string passed(joined.size(), '#');
  breaksToLf(joined.data(), joined.size(), passed.data());
  std::string expanded(2 * passed.size() + kExpandLfSlack, '\0');
  expanded.resize(static_cast<std::size_t>(expandLf(passed.data(), passed.size(), expanded.data()) -
                                           expanded.data()));
  std::string oneByOne(2 * text.size() + kCrLfSlack, '\0');
  CrLfProgress did = lineBreaksToCrLf(text.data(), text.size(), oneByOne.data());
  oneByOne.resize(static_cast<std::size_t>(did.end - oneByOne.data()));
  detail::activeSet = &before;
  EXPECT_EQ(Watched::calls,
            (std::vector<std::string>{"joinCrLf", "breaksToLf", "expandLf", "lineBreaksToCrLf"}));
  EXPECT_EQ(oneByOne, expanded);
  EXPECT_EQ(Watched::joinedCount, 129u);
  EXPECT_EQ(expanded, testing::modelWrite(testing::referencePass(testing::modelRead(text))));
}

}  // namespace
}  // namespace tidyline
