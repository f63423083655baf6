// The line-break routines with AVX2, thirty-two bytes at a time, and their
// row of the table. Only these functions are compiled for AVX2 (the target
// attribute), so no code the rest of the program shares can come to need
// it; they run only where the processor has it (linebreaks/instruction_set.h).
// CMake builds this file only for x86-64.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "linebreaks/instruction_set.h"
#include "linebreaks/line_breaks.h"
#include "linebreaks/line_breaks_sse2_groups.h"

#define TIDYLINE_AVX2_CODE __attribute__((target("avx2")))

namespace tidyline {
namespace {

// Thirty-three zeros, then thirty-two 0xFF: fromHere() loads its masks from
// it.
alignas(32) constexpr char kFromHereTable[65] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// 0xFF from place n of a group on (n from 0 to 33).
TIDYLINE_AVX2_CODE inline __m256i fromHere(unsigned n) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromHereTable + 33 - n));
}

// The group's bytes one place up: place 0 gets a zero.
TIDYLINE_AVX2_CODE inline __m256i oneUp(__m256i bytes) {
  // The low half moved to the high one, zeros below: what crosses the
  // middle comes from it.
  __m256i lowUp = _mm256_permute2x128_si256(bytes, bytes, 0x08);
  return _mm256_alignr_epi8(bytes, lowUp, 15);
}

// The place of the one bit set in a group's mask, 32 for none.
inline unsigned placeOrNone(unsigned mask) {
  return static_cast<unsigned>(__builtin_ctzll(std::uint64_t{mask} | (std::uint64_t{1} << 32)));
}

// How eight bytes change in one shuffle when each byte whose bit is set in
// the table's index is written `marked` times and every other byte once:
// where each byte written comes from among them, then 0x80 (a zero), and
// how many are written.
struct Shuffle {
  alignas(16) std::uint8_t from[16];
  std::uint8_t count;
};

constexpr std::array<Shuffle, 256> makeShuffles(unsigned marked) {
  std::array<Shuffle, 256> shuffles{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    Shuffle& shuffle = shuffles[bits];
    unsigned count = 0;
    for (std::uint8_t place = 0; place < 8; ++place) {
      unsigned times = ((bits >> place) & 1) != 0 ? marked : 1;
      for (unsigned time = 0; time < times; ++time) shuffle.from[count++] = place;
    }
    shuffle.count = static_cast<std::uint8_t>(count);
    while (count < 16) shuffle.from[count++] = 0x80;
  }
  return shuffles;
}

// An LF spreads out to two places, the first to become its CR.
constexpr std::array<Shuffle, 256> kSpreads = makeShuffles(2);

// The low eight of `bytes`, whose LFs are the low bits of `lfs`, every LF as
// CR LF in one shuffle, whatever the count. Writes sixteen bytes, of which
// what follows the end returned is for the next bytes' output to overwrite.
TIDYLINE_AVX2_CODE inline char* expandEightOf(__m128i bytes, unsigned lfs, char* out) {
  const Shuffle& spread = kSpreads[lfs & 0xFF];
  __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.from));
  // The first of a place written twice is an LF's CR.
  __m128i isCr = _mm_cmpeq_epi8(from, _mm_srli_si128(from, 1));
  __m128i result =
      _mm_xor_si128(_mm_shuffle_epi8(bytes, from), _mm_and_si128(isCr, _mm_set1_epi8(kLf ^ kCr)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
  return out + spread.count;
}

// The same for the eight bytes at `in`.
TIDYLINE_AVX2_CODE inline char* expandEight(const char* in, unsigned lfs, char* out) {
  return expandEightOf(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), lfs, out);
}

// One group of thirty-two: its bytes from its LF on go one place up, with a
// CR at the LF's place. Returns the end of what it wrote; writes one byte
// past the group (kExpandLfSlack) when it holds no LF. With two LFs or more
// and `followed` (eight bytes or more follow the group), up to eight bytes
// past its end, which the output of those bytes then covers.
TIDYLINE_AVX2_CODE inline char* expandGroup(const char* in, char* out, bool followed) {
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i lfToCr = _mm256_set1_epi8(kLf ^ kCr);
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i isLf = _mm256_cmpeq_epi8(bytes, lf);
  auto lfs = static_cast<unsigned>(_mm256_movemask_epi8(isLf));
  if ((lfs & (lfs - 1)) != 0) {
    // Two or more, as short lines have: by eights, or else by the halves.
    if (!followed) return expandGroupSse2(in + 16, expandGroupSse2(in, out));
    for (unsigned eight = 0; eight < 32; eight += 8)
      out = expandEight(in + eight, lfs >> eight, out);
    return out;
  }
  // The LF as a CR where it stands, and the bytes after it from one place
  // earlier. The LF's place (32: none) without a branch: about half the
  // groups of a text hold an LF, in no order a branch could learn.
  __m256i withCr = _mm256_xor_si256(bytes, _mm256_and_si256(isLf, lfToCr));
  __m256i result = _mm256_blendv_epi8(withCr, oneUp(bytes), fromHere(placeOrNone(lfs) + 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
  // The last byte, moved up; without an LF, the byte past the group.
  out[32] = in[31];
  return out + (lfs != 0 ? 33 : 32);
}

// One group of thirty-two of the one-pass conversion at `in`, `prev` its
// bytes one place earlier, of which the thirty-third after (in[32]) must be
// there: each line break as CR LF. The breaks are found with the bytes
// around each, and then go as the LF expansion's LFs do, turned into LFs
// first. False, and nothing written, when the group holds a Ctrl-Z. Writes
// up to kCrLfSlack bytes past the end it leaves in `out`.
TIDYLINE_AVX2_CODE inline bool crLfGroup(const char* in, __m256i prev, char*& out) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
  __m256i ctrlZ = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCtrlZ));
  if (!_mm256_testz_si256(ctrlZ, ctrlZ)) return false;
  __m256i breaks = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kFormFeed)),
          _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(bytes, cr))),
      _mm256_andnot_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(bytes, lf)));
  auto places = static_cast<unsigned>(_mm256_movemask_epi8(breaks));
  __m256i asLf = _mm256_blendv_epi8(bytes, lf, breaks);
  if ((places & (places - 1)) != 0) {
    // Two or more: by eights, each writing up to eight bytes past its end.
    __m128i low = _mm256_castsi256_si128(asLf);
    __m128i high = _mm256_extracti128_si256(asLf, 1);
    out = expandEightOf(low, places, out);
    out = expandEightOf(_mm_srli_si128(low, 8), places >> 8, out);
    out = expandEightOf(high, places >> 16, out);
    out = expandEightOf(_mm_srli_si128(high, 8), places >> 24, out);
    return true;
  }
  // As expandGroup(): the break a CR where it stands, and the bytes after
  // it from one place earlier.
  __m256i withCr = _mm256_xor_si256(asLf, _mm256_and_si256(breaks, _mm256_set1_epi8(kLf ^ kCr)));
  __m256i result = _mm256_blendv_epi8(withCr, oneUp(asLf), fromHere(placeOrNone(places) + 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
  out[32] = (places >> 31) != 0 ? kLf : in[31];
  out += places != 0 ? 33 : 32;
  return true;
}

// A CR LF pair's CR is squeezed out.
constexpr std::array<Shuffle, 256> kSqueezes = makeShuffles(0);

// Eight bytes, the pairs' CRs among them the low bits of `crs`, every pair
// as its LF in one shuffle, whatever the count. `out` is `in` or lies
// before it; writes eight bytes, so never past the bytes it takes.
TIDYLINE_AVX2_CODE inline char* joinEight(const char* in, unsigned crs, char* out) {
  const Shuffle& squeeze = kSqueezes[crs & 0xFF];
  __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  __m128i from = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(squeeze.from));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, from));
  return out + squeeze.count;
}

// One group of thirty-two, compared with the bytes one later, of which the
// thirty-third must be there: a CR LF pair loses its CR. `out` is `in` or
// lies before it. Returns the end of what it wrote.
TIDYLINE_AVX2_CODE inline char* joinGroup(const char* in, char* out) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
  auto pairs = static_cast<unsigned>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(group, cr), _mm256_cmpeq_epi8(next, lf))));
  // Two or more, as short lines have: by eights. A pair across the group's
  // end loses its CR here; its LF is the next group's first byte.
  if ((pairs & (pairs - 1)) != 0) {
    for (unsigned eight = 0; eight < 32; eight += 8)
      out = joinEight(in + eight, pairs >> eight, out);
    return out;
  }
  // The bytes from the pair's CR on come from one later (32: none).
  __m256i result = _mm256_blendv_epi8(group, next, fromHere(placeOrNone(pairs)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
  return out + (pairs != 0 ? 31 : 32);
}

// The last group, shorter than a whole one: its `rest` bytes go through a
// group of their own whose other bytes are NULs, which are no break and
// make no pair with what the bytes hold, and only their own results are
// copied out. `out` may lie before `in` or overlap it.
template <typename Step>
TIDYLINE_AVX2_CODE inline char* lastGroup(const char* in, std::size_t rest, char* out, Step step) {
  char group[64] = {};
  char result[64];
  std::memcpy(group, in, rest);
  auto size = static_cast<std::size_t>(step(group, result) - result) - (32 - rest);
  std::memmove(out, result, size);
  return out + size;
}

TIDYLINE_AVX2_CODE char* expandLfAvx2(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  for (; end - in >= 32; in += 32) out = expandGroup(in, out, end - in >= 40);
  if (in == end) return out;
  return lastGroup(in, static_cast<std::size_t>(end - in), out,
                   [](const char* from, char* to)
                       TIDYLINE_AVX2_CODE { return expandGroup(from, to, false); });
}

TIDYLINE_AVX2_CODE char* joinCrLfAvx2(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it.
  const char* end = in + count;
  for (; end - in > 32; in += 32) out = joinGroup(in, out);
  if (in == end) return out;
  // The last byte stays, a CR too; an LF overwrites the CR of its pair.
  if (end - in == 1) {
    *out = *in;
    return out + 1;
  }
  return lastGroup(in, static_cast<std::size_t>(end - in), out, joinGroup);
}

// The pass's rule, thirty-two bytes at a time; fewer take SSE2.
TIDYLINE_AVX2_CODE void breaksToLfAvx2(const char* in, std::size_t count, char* out) {
  if (count < 32) {
    breaksToLfSse2(in, count, out);
    return;
  }
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i formFeed = _mm256_set1_epi8(kFormFeed);
  const __m256i lf = _mm256_set1_epi8(kLf);
  auto convertGroup = [&](std::size_t at) TIDYLINE_AVX2_CODE {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    __m256i breaks =
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, formFeed));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_blendv_epi8(bytes, lf, breaks));
  };
  for (std::size_t at = 0; count - at > 32; at += 32) convertGroup(at);
  // The last thirty-two bytes, some perhaps done already: the rule gives
  // them the same result again, in place too, as it leaves LF as it is.
  convertGroup(count - 32);
}

TIDYLINE_AVX2_CODE CrLfProgress lineBreaksToCrLfAvx2(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it; the first has no byte before
  // it, and takes a zero there.
  const char* const start = in;
  const char* const end = in + count;
  if (count > 32 &&
      crLfGroup(in, oneUp(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))), out)) {
    for (in += 32; end - in > 32; in += 32) {
      if (!crLfGroup(in, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 1)), out)) break;
    }
  }
  const bool afterCr = in != start && in[-1] == kCr;
  CrLfProgress rest =
      lineBreaksToCrLfByteByByte(in, static_cast<std::size_t>(end - in), out, afterCr);
  return {static_cast<std::size_t>(in - start) + rest.taken, rest.end};
}

// Also asks whether the system saves the 256-bit registers.
bool processorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

extern constinit const InstructionSet kAvx2Set{
    "AVX2", 32, processorHasAvx2, joinCrLfAvx2, expandLfAvx2, breaksToLfAvx2, lineBreaksToCrLfAvx2};

}  // namespace tidyline
