// The line-break routines with SSE2, which every x86-64 processor has,
// sixteen bytes at a time, and their row of the table. CMake builds this
// file only for x86-64.
#include "linebreaks/instruction_set.h"
#include "linebreaks/line_breaks.h"
#include "linebreaks/line_breaks_sse2_groups.h"

namespace tidyline {
namespace {

// One group of sixteen, compared with the same bytes one later, of which the
// seventeenth must be there: a CR LF pair loses its CR, and the LF that
// stays stands for it. `out` is `in` or lies before it: the group is loaded
// before its store can reach it. A group with two pairs or more takes
// joinCrLfEach(). Returns the end of what it wrote.
inline char* joinGroupSse2(const char* in, char* out) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  auto pairs = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(group, cr), _mm_cmpeq_epi8(next, lf))));
  // A pair across the group's end leaves its CR for the next group's first
  // byte, its LF, to overwrite.
  if ((pairs & (pairs - 1)) != 0) return joinCrLfEach(in, 16, out);
  // The bytes from the pair's CR on come from one later; without a pair (at
  // 16) none do.
  __m128i moved = fromHere16(static_cast<unsigned>(__builtin_ctz(pairs | 0x10000u)));
  __m128i result = _mm_or_si128(_mm_andnot_si128(moved, group), _mm_and_si128(moved, next));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
  return out + (pairs != 0 ? 15 : 16);
}

char* expandLfSse2(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  for (; end - in >= 16; in += 16) out = expandGroupSse2(in, out);
  return expandLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

char* joinCrLfSse2(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it; the last sixteen or fewer go
  // byte by byte.
  const char* end = in + count;
  for (; end - in > 16; in += 16) out = joinGroupSse2(in, out);
  return joinCrLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

// One group of sixteen of the one-pass conversion at `in`, `prev` its bytes
// one place earlier and `afterCr` whether the first of those is a CR, of
// which the seventeenth after (in[16]) must be there: as expandGroupSse2()
// with the line breaks found around each byte and turned into LFs first. A
// group with two or more takes lineBreaksToCrLfEach(). False, and nothing
// written, when the group holds a Ctrl-Z.
inline bool crLfGroupSse2(const char* in, __m128i prev, bool afterCr, char*& out) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ))) != 0) return false;
  __m128i breaks = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kFormFeed)),
                   _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr))),
      _mm_andnot_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(bytes, lf)));
  auto places = static_cast<unsigned>(_mm_movemask_epi8(breaks));
  if ((places & (places - 1)) != 0) {
    out = lineBreaksToCrLfEach(in, 16, out, afterCr);
    return true;
  }
  __m128i asLf = _mm_or_si128(_mm_andnot_si128(breaks, bytes), _mm_and_si128(breaks, lf));
  __m128i moved = fromHere16(static_cast<unsigned>(__builtin_ctz(places | 0x10000u)) + 1);
  __m128i withCr = _mm_xor_si128(asLf, _mm_and_si128(breaks, _mm_set1_epi8(kLf ^ kCr)));
  __m128i result =
      _mm_or_si128(_mm_andnot_si128(moved, withCr), _mm_and_si128(moved, _mm_slli_si128(asLf, 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
  out[16] = (places >> 15) != 0 ? kLf : in[15];
  out += places != 0 ? 17 : 16;
  return true;
}

CrLfProgress lineBreaksToCrLfSse2(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it; the first has no byte before
  // it, and takes a zero there.
  const char* const start = in;
  const char* const end = in + count;
  if (count > 16) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (crLfGroupSse2(in, _mm_slli_si128(first, 1), false, out)) {
      for (in += 16; end - in > 16; in += 16) {
        __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 1));
        if (!crLfGroupSse2(in, prev, in[-1] == kCr, out)) break;
      }
    }
  }
  const bool afterCr = in != start && in[-1] == kCr;
  CrLfProgress rest =
      lineBreaksToCrLfByteByByte(in, static_cast<std::size_t>(end - in), out, afterCr);
  return {static_cast<std::size_t>(in - start) + rest.taken, rest.end};
}

bool everyX8664() { return true; }

}  // namespace

extern constinit const InstructionSet kSse2Set{
    "SSE2", 16, everyX8664, joinCrLfSse2, expandLfSse2, breaksToLfSse2, lineBreaksToCrLfSse2};

}  // namespace tidyline
