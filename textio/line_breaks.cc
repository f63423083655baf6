/*
 * Both translations let memchr() find the next CR or LF, copy the run before it whole, then write
 * the break by itself.
 */
#include "textio/line_breaks.h"

#include <cstring>

namespace tidyline {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

std::size_t joinCrLfByteByByte(char* bytes, std::size_t count) {
  const char* in = bytes;
  const char* end = bytes + count;
  char* out = bytes;
  while (in != end) {
    auto* cr = static_cast<const char*>(std::memchr(in, kCr, static_cast<std::size_t>(end - in)));
    const char* stop = cr ? cr : end;
    std::size_t run = static_cast<std::size_t>(stop - in);
    // Each joined pair leaves `out` one byte further behind `in`, so the ranges can overlap; until
    // the first pair nothing needs moving.
    if (out != in) std::memmove(out, in, run);
    out += run;
    in = stop;
    if (in == end) break;
    // The end is checked before in[1] is read. CR CR LF gives CR LF: the first CR advances one
    // byte, the second pairs.
    bool pair = in + 1 != end && in[1] == kLf;
    *out++ = pair ? kLf : kCr;
    in += pair ? 2 : 1;
  }
  return static_cast<std::size_t>(out - bytes);
}

char* expandLfByteByByte(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  while (in != end) {
    auto* lf = static_cast<const char*>(std::memchr(in, kLf, static_cast<std::size_t>(end - in)));
    const char* stop = lf ? lf : end;
    std::size_t run = static_cast<std::size_t>(stop - in);
    std::memcpy(out, in, run);
    out += run;
    in = stop;
    if (lf) {
      *out++ = kCr;
      *out++ = kLf;
      ++in;
    }
  }
  return out;
}

}  // namespace tidyline
