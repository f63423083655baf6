// The SSE2 step of the LF expansion, one group of sixteen bytes, and the
// SSE2 form of the pass's rule, for the SSE2 and the AVX2 forms
// (linebreaks/line_breaks_sse2.cc and line_breaks_avx2.cc) alone. Internal to each file that
// includes it, so that a copy compiled for AVX2 never stands in for another.
#pragma once

#include <emmintrin.h>

#include "linebreaks/line_breaks.h"

namespace tidyline {
namespace {

// Seventeen zeros, then sixteen 0xFF: fromHere16() loads its masks from it.
alignas(16) inline constexpr char kFromHereTable16[33] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// 0xFF from place n of a group on (n from 0 to 17).
inline __m128i fromHere16(unsigned n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromHereTable16 + 17 - n));
}

// One group of sixteen: a group with no LF or one goes out in one store, its
// bytes after the LF one place up and the LF a CR where it stands; where the
// LF is changes the data, not the path. A group with more takes
// expandLfEach(). Returns the end of what it wrote; writes one byte past the
// group (kExpandLfSlack) when it holds no LF.
inline char* expandGroupSse2(const char* in, char* out) {
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i lfToCr = _mm_set1_epi8(kLf ^ kCr);
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
  auto lfs = static_cast<unsigned>(_mm_movemask_epi8(isLf));
  if ((lfs & (lfs - 1)) != 0) return expandLfEach(in, 16, out);  // two or more
  // The LF's place: 16 for none.
  unsigned at = static_cast<unsigned>(__builtin_ctz(lfs | 0x10000u));
  __m128i moved = fromHere16(at + 1);
  __m128i withCr = _mm_xor_si128(bytes, _mm_and_si128(isLf, lfToCr));
  __m128i result =
      _mm_or_si128(_mm_andnot_si128(moved, withCr), _mm_and_si128(moved, _mm_slli_si128(bytes, 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
  // The sixteenth byte, moved up; without an LF, the byte past the group,
  // which what follows overwrites or leaves past the end.
  out[16] = in[15];
  return out + (lfs != 0 ? 17 : 16);
}

// The pass's rule, sixteen bytes at a time.
inline void breaksToLfSse2(const char* in, std::size_t count, char* out) {
  if (count < 16) {
    breaksToLfByteByByte(in, count, out);
    return;
  }
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i formFeed = _mm_set1_epi8(kFormFeed);
  const __m128i lf = _mm_set1_epi8(kLf);
  auto convertGroup = [&](std::size_t at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, formFeed));
    __m128i result = _mm_or_si128(_mm_andnot_si128(breaks, bytes), _mm_and_si128(breaks, lf));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), result);
  };
  for (std::size_t at = 0; count - at > 16; at += 16) convertGroup(at);
  // The last sixteen bytes, some perhaps done already: the rule gives them
  // the same result again, in place too, as it leaves LF as it is.
  convertGroup(count - 16);
}

}  // namespace
}  // namespace tidyline
