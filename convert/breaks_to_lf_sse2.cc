// The pass's rule with SSE2, which every x86-64 processor has. CMake builds
// this file only for x86-64.
#include <emmintrin.h>

#include "convert/breaks_to_lf.h"
#include "convert/convert.h"

namespace tidyline {

void breaksToLfSse2(const char* in, std::size_t count, char* out) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i formFeed = _mm_set1_epi8(kFormFeed);
  const __m128i lf = _mm_set1_epi8(kLf);
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, formFeed));
    __m128i result = _mm_or_si128(_mm_andnot_si128(breaks, bytes), _mm_and_si128(breaks, lf));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  }
  breaksToLfByteByByte(in + i, count - i, out + i);
}

}  // namespace tidyline
