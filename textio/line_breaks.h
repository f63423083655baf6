// The two line-break translations of the text streams, on plain byte ranges:
// CR LF to LF on the way in, LF to CR LF on the way out.
#pragma once

#include <cstddef>

namespace tidyline {

// Joins every CR LF pair of the `count` bytes at `bytes` into one LF, in
// place; every other byte, a CR that ends the range included, stays. Returns
// the count of bytes that result, never more than `count`. Run by run, on
// every system.
std::size_t joinCrLfByteByByte(char* bytes, std::size_t count);

#ifdef TIDYLINE_SSE2
// The same, sixteen bytes at a time. A group of sixteen with no CR LF pair
// or one goes out in one store; a group with two or more takes the plain
// path byte by byte.
std::size_t joinCrLfSse2(char* bytes, std::size_t count);

inline std::size_t joinCrLf(char* bytes, std::size_t count) { return joinCrLfSse2(bytes, count); }
#else
inline std::size_t joinCrLf(char* bytes, std::size_t count) {
  return joinCrLfByteByByte(bytes, count);
}
#endif

// How many bytes expandLf() may write past the end it returns: the output
// needs room for twice `count` bytes, or this much more than the result.
inline constexpr std::size_t kExpandLfSlack = 1;

// Copies the `count` bytes at `in` to `out` with every LF as CR LF; returns
// the end of what it wrote. `out` must not overlap `in`. Byte by byte, on
// every system.
char* expandLfByteByByte(const char* in, std::size_t count, char* out);

#ifdef TIDYLINE_SSE2
// The same, sixteen bytes at a time. A group of sixteen with no LF or one LF
// goes out in one store, the same instructions wherever the LF is; a group
// with two or more takes expandLfByteByByte(). May write kExpandLfSlack
// bytes past the end it returns.
char* expandLfSse2(const char* in, std::size_t count, char* out);

inline char* expandLf(const char* in, std::size_t count, char* out) {
  return expandLfSse2(in, count, out);
}
#else
inline char* expandLf(const char* in, std::size_t count, char* out) {
  return expandLfByteByByte(in, count, out);
}
#endif

}  // namespace tidyline
