// The pass's rule on plain byte ranges: every CR and FF becomes LF.
#pragma once

#include <cstddef>

namespace tidyline {

// Copies the `count` bytes at `in` to `out` with every CR and FF
// (isBreakChar()) as LF; every other byte stays. `out` is `in` itself or
// doesn't overlap it. One byte at a time.
void breaksToLfByteByByte(const char* in, std::size_t count, char* out);

// The same, sixteen bytes at a time (thirty-two with AVX2); the last group
// may overlap the one before it.
#ifdef TIDYLINE_SSE2
void breaksToLfSse2(const char* in, std::size_t count, char* out);
#endif
#ifdef TIDYLINE_AVX2
// Only where canUse(InstructionSet::avx2).
void breaksToLfAvx2(const char* in, std::size_t count, char* out);
#endif
#ifdef TIDYLINE_NEON
void breaksToLfNeon(const char* in, std::size_t count, char* out);
#endif

// The same with the active instruction set (textio/instruction_set.h).
void breaksToLf(const char* in, std::size_t count, char* out);

}  // namespace tidyline
