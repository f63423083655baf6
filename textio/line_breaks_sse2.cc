// The two translations with SSE2, which every x86-64 processor has, sixteen
// bytes at a time. CMake builds this file only for x86-64.
#include "textio/line_breaks.h"
#include "textio/line_breaks_sse2_groups.h"

namespace tidyline {

char* expandLfSse2(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  for (; end - in >= 16; in += 16) out = expandGroupSse2(in, out);
  return expandLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

char* joinCrLfSse2(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it; the last sixteen or fewer go
  // byte by byte.
  const char* end = in + count;
  for (; end - in > 16; in += 16) out = joinGroupSse2(in, out);
  return joinCrLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

}  // namespace tidyline
