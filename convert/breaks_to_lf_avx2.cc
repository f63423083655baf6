// The pass's rule with AVX2. Only this function is compiled for AVX2 (the
// target attribute), and it runs only where the processor has it
// (textio/instruction_set.h). CMake builds this file only for x86-64.
#include <immintrin.h>

#include "convert/breaks_to_lf.h"
#include "convert/convert.h"

namespace tidyline {

__attribute__((target("avx2"))) void breaksToLfAvx2(const char* in, std::size_t count, char* out) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i formFeed = _mm256_set1_epi8(kFormFeed);
  const __m256i lf = _mm256_set1_epi8(kLf);
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i breaks =
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, formFeed));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(bytes, lf, breaks));
  }
  breaksToLfSse2(in + i, count - i, out + i);
}

}  // namespace tidyline
