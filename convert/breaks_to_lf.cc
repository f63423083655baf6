/*
 * Converts a range byte by byte, or hands it to the routine for the instruction set active at that
 * call.
 */
#include "convert/breaks_to_lf.h"

#include "convert/convert.h"
#include "textio/instruction_set.h"

namespace tidyline {

// Each byte is read before its place is written, so `out` may be `in`.
void breaksToLfByteByByte(const char* in, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = isBreakChar(in[i]) ? kLf : in[i];
}

void breaksToLf(const char* in, std::size_t count, char* out) {
  switch (activeInstructionSet()) {
#ifdef TIDYLINE_SSE2
    case InstructionSet::sse2:
      return breaksToLfSse2(in, count, out);
#endif
#ifdef TIDYLINE_AVX2
    case InstructionSet::avx2:
      return breaksToLfAvx2(in, count, out);
#endif
#ifdef TIDYLINE_NEON
    case InstructionSet::neon:
      return breaksToLfNeon(in, count, out);
#endif
    // The plain set, and any whose case isn't compiled in.
    default:
      return breaksToLfByteByByte(in, count, out);
  }
}

}  // namespace tidyline
