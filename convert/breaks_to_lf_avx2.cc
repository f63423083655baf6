// The pass's rule with AVX2. Only this function is compiled for AVX2 (the
// target attribute), and it runs only where the processor has it
// (textio/instruction_set.h). CMake builds this file only for x86-64.
#include <immintrin.h>

#include "convert/breaks_to_lf.h"
#include "convert/convert.h"

namespace tidyline {

__attribute__((target("avx2"))) void breaksToLfAvx2(const char* in, std::size_t count, char* out) {
  if (count < 32) {
    breaksToLfSse2(in, count, out);
    return;
  }
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i formFeed = _mm256_set1_epi8(kFormFeed);
  const __m256i lf = _mm256_set1_epi8(kLf);
  auto convertGroup = [&](std::size_t at) __attribute__((target("avx2"))) {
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

}  // namespace tidyline
