// The pass's rule with SSE2, which every x86-64 processor has. CMake builds
// this file only for x86-64.
#include <emmintrin.h>

#include "convert/breaks_to_lf.h"
#include "convert/convert.h"

namespace tidyline {

void breaksToLfSse2(const char* in, std::size_t count, char* out) {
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

}  // namespace tidyline
