// The two translations with AVX2, thirty-two bytes at a time. Only these
// functions are compiled for AVX2 (the target attribute), so no code the
// rest of the program shares can come to need it; they run only where the
// processor has it (textio/instruction_set.h). CMake builds this file only
// for x86-64.
#include <immintrin.h>

#include "textio/line_breaks.h"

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

}  // namespace

TIDYLINE_AVX2_CODE char* expandLfAvx2(const char* in, std::size_t count, char* out) {
  // As expandLfSse2(): a group's bytes from its LF on go one place up, with
  // a CR at the LF's place.
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i cr = _mm256_set1_epi8(kCr);
  const char* end = in + count;
  while (end - in >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    auto lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
    if ((lfs & (lfs - 1)) != 0) {  // two or more LFs
      out = expandLfEach(in, 32, out);
      in += 32;
      continue;
    }
    // The LF's place (32: none).
    unsigned at = lfs != 0 ? static_cast<unsigned>(__builtin_ctz(lfs)) : 32;
    __m256i changed = fromHere(at);
    __m256i moved = fromHere(at + 1);
    __m256i isCr = _mm256_xor_si256(changed, moved);
    __m256i result = _mm256_or_si256(
        _mm256_andnot_si256(changed, bytes),
        _mm256_or_si256(_mm256_and_si256(moved, oneUp(bytes)), _mm256_and_si256(isCr, cr)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
    // The last byte, moved up; without an LF, the byte past the group
    // (kExpandLfSlack), which what follows overwrites or leaves past the end.
    out[32] = in[31];
    in += 32;
    out += lfs != 0 ? 33 : 32;
  }
  return expandLfSse2(in, static_cast<std::size_t>(end - in), out);
}

TIDYLINE_AVX2_CODE char* joinCrLfAvx2(const char* in, std::size_t count, char* out) {
  // As joinCrLfSse2(): a group is compared with the bytes one later, so it
  // is taken only while a byte follows it.
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const char* end = in + count;
  while (end - in > 32) {
    __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    auto pairs = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(group, cr), _mm256_cmpeq_epi8(next, lf))));
    if ((pairs & (pairs - 1)) != 0) {  // two or more pairs
      out = joinCrLfEach(in, 32, out);
      in += 32;
      continue;
    }
    // The bytes from the pair's CR on come from one later (32: none).
    unsigned at = pairs != 0 ? static_cast<unsigned>(__builtin_ctz(pairs)) : 32;
    __m256i result = _mm256_blendv_epi8(group, next, fromHere(at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
    in += 32;
    out += pairs != 0 ? 31 : 32;
  }
  return joinCrLfSse2(in, static_cast<std::size_t>(end - in), out);
}

}  // namespace tidyline
