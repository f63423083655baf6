// The pass's rule with NEON, which every 64-bit ARM processor has. CMake
// builds this file only for 64-bit ARM.
#include <arm_neon.h>

#include <cstdint>

#include "convert/breaks_to_lf.h"
#include "convert/convert.h"

namespace tidyline {

void breaksToLfNeon(const char* in, std::size_t count, char* out) {
  const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
  const uint8x16_t formFeed = vdupq_n_u8(static_cast<std::uint8_t>(kFormFeed));
  const uint8x16_t lf = vdupq_n_u8(static_cast<std::uint8_t>(kLf));
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(in + i));
    uint8x16_t breaks = vorrq_u8(vceqq_u8(bytes, cr), vceqq_u8(bytes, formFeed));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out + i), vbslq_u8(breaks, lf, bytes));
  }
  breaksToLfByteByByte(in + i, count - i, out + i);
}

}  // namespace tidyline
