// The two translations with SSE2, which every x86-64 processor has. CMake
// builds this file only for x86-64.
#include <emmintrin.h>

#include <cstring>

#include "textio/line_breaks.h"

namespace tidyline {
namespace {

// Seventeen zeros, then sixteen 0xFF: fromHere() loads its masks from it.
alignas(16) constexpr char kFromHereTable[33] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                 0,  0,  0,  0,  0,  0,  -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// 0xFF from place n of a group on (n from 0 to 17).
__m128i fromHere(unsigned n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromHereTable + 17 - n));
}

}  // namespace

char* expandLfSse2(const char* in, std::size_t count, char* out) {
  // Lines are usually longer than sixteen bytes: a group of sixteen holds no
  // LF or one. Such a group goes out in one store, its bytes from the LF on
  // moved up by one and a CR in front of them; where the LF is changes the
  // data, not the path. A group with more LFs takes expandLfEach().
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i lfToCr = _mm_set1_epi8(kLf ^ kCr);
  const char* end = in + count;
  while (end - in >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
    auto lfs = static_cast<unsigned>(_mm_movemask_epi8(isLf));
    if ((lfs & (lfs - 1)) != 0) {  // two or more LFs
      out = expandLfEach(in, 16, out);
      in += 16;
      continue;
    }
    // The LF as a CR where it stands, and the bytes after it from one place
    // earlier. The LF's place: 16 for none.
    unsigned at = static_cast<unsigned>(__builtin_ctz(lfs | 0x10000u));
    __m128i moved = fromHere(at + 1);
    __m128i withCr = _mm_xor_si128(bytes, _mm_and_si128(isLf, lfToCr));
    __m128i result = _mm_or_si128(_mm_andnot_si128(moved, withCr),
                                  _mm_and_si128(moved, _mm_slli_si128(bytes, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    // The sixteenth byte, moved up. Without an LF nothing moved, and this is
    // the one byte (kExpandLfSlack) written past the group's end: the next
    // group or the tail overwrites it, or it lies past the end returned.
    out[16] = in[15];
    in += 16;
    out += lfs != 0 ? 17 : 16;
  }
  return expandLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

char* joinCrLfSse2(const char* in, std::size_t count, char* out) {
  // The output never runs ahead of the input, so a group is loaded before
  // its store can reach it. A CR LF pair loses its CR; the LF that stays
  // stands for the pair. A group is compared with the same bytes one later,
  // which tells the pairs, the last byte's with the next group's first
  // included, and gives the bytes moved down over a CR. So a group is taken
  // only while a byte follows it; the last sixteen or fewer go byte by byte,
  // as does a group with two pairs or more.
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const char* end = in + count;
  while (end - in > 16) {
    __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
    auto pairs = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(group, cr), _mm_cmpeq_epi8(next, lf))));
    if ((pairs & (pairs - 1)) != 0) {  // two or more pairs
      // A pair across the group's end leaves its CR for the next group's
      // first byte, its LF, to overwrite.
      out = joinCrLfEach(in, 16, out);
      in += 16;
      continue;
    }
    // The bytes from the pair's CR on come from one later; without a pair
    // (at 16) none do.
    unsigned at = static_cast<unsigned>(__builtin_ctz(pairs | 0x10000u));
    __m128i moved = fromHere(at);
    __m128i result = _mm_or_si128(_mm_andnot_si128(moved, group), _mm_and_si128(moved, next));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    in += 16;
    out += pairs != 0 ? 15 : 16;
  }
  return joinCrLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

}  // namespace tidyline
