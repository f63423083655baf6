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

bool everyX8664() { return true; }

}  // namespace

extern constinit const InstructionSet kSse2Set{"SSE2",       16,           everyX8664,
                                               joinCrLfSse2, expandLfSse2, breaksToLfSse2};

}  // namespace tidyline
