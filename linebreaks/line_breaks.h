// The line-break routines, on plain byte ranges: the two translations of the
// text streams (CR LF to LF on the way in, LF to CR LF on the way out), the
// conversion pass's rule (CR and FF to LF), and the three in one pass.
#pragma once

#include <cstddef>

namespace tidyline {

// The line-break bytes: a line ends in LF inside the system, in CR LF in
// files and on the console.
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kFormFeed = '\f';
// Ctrl-Z: a text file's input ends before it.
inline constexpr char kCtrlZ = '\x1A';

// True for the characters that become a line break: CR and FF. False for
// everything else, LF and vertical tab included.
inline bool isBreakChar(char c) { return c == kCr || c == kFormFeed; }

// The two rules, byte by byte and without a branch on the text, on the
// `count` bytes at `in`: the routines below hand them every stretch where
// breaks come close together.
//
// Joins each CR LF pair into one LF on the way to `out`, which may be `in`
// itself or lie before it. Each of the bytes has a byte after it, which it
// is compared with: a CR that ends these bytes pairs with it, if that is an
// LF, and is then left for it to overwrite. Returns the end of what it wrote.
inline char* joinCrLfEach(const char* in, std::size_t count, char* out) {
  // Every byte is stored; the output moves on past all but a pair's CR,
  // which the LF after it then overwrites.
  for (std::size_t i = 0; i < count; ++i) {
    *out = in[i];
    // One comparison for the two bytes, so that no branch depends on them.
    const bool pair = ((in[i] ^ kCr) | (in[i + 1] ^ kLf)) == 0;
    out += pair ? 0 : 1;
  }
  return out;
}

// Writes each LF as CR LF on the way to `out`, which must not overlap `in`.
// Returns the end of what it wrote, and may write one byte past it.
inline char* expandLfEach(const char* in, std::size_t count, char* out) {
  // An LF is written after every byte and kept only after a CR that stands
  // for an LF; otherwise the next byte overwrites it, or it is the byte
  // past the end.
  for (std::size_t i = 0; i < count; ++i) {
    const bool isLf = in[i] == kLf;
    // The byte, or a CR in an LF's place: arithmetic, not a choice.
    out[0] = static_cast<char>(in[i] + (isLf ? kCr - kLf : 0));
    out[1] = kLf;
    out += 1 + static_cast<std::size_t>(isLf);
  }
  return out;
}

// Copies the `count` bytes at `in` to `out` with every CR LF pair as one LF;
// every other byte, a CR that ends the range included, stays. Returns the
// end of what it wrote, never more than `count` bytes on from `out`. `out`
// may be `in` itself or lie before it, as in place. On every system: sixteen
// bytes by joinCrLfEach(), then, when they held no pair, the library's
// search for the next CR, before which nothing changes.
char* joinCrLfByteByByte(const char* in, std::size_t count, char* out);

// How many bytes expandLf() may write past the end it returns: the output
// needs room for twice `count` bytes, or this much more than the result.
inline constexpr std::size_t kExpandLfSlack = 1;

// Copies the `count` bytes at `in` to `out` with every LF as CR LF; returns
// the end of what it wrote, and may write kExpandLfSlack bytes past it.
// `out` must not overlap `in`. On every system: sixteen bytes by
// expandLfEach(), then, when they held no LF, the library's search for the
// next one, before which nothing changes.
char* expandLfByteByByte(const char* in, std::size_t count, char* out);

// Copies the `count` bytes at `in` to `out` with every CR and FF
// (isBreakChar()) as LF; every other byte stays. `out` is `in` itself or
// doesn't overlap it. One byte at a time.
void breaksToLfByteByByte(const char* in, std::size_t count, char* out);

// What lineBreaksToCrLf() did: how many bytes it took, and the end of what
// it wrote.
struct CrLfProgress {
  std::size_t taken;
  char* end;
};

// How many bytes lineBreaksToCrLf() may write past the end it returns: the
// output needs room for twice `count` bytes and this much more.
inline constexpr std::size_t kCrLfSlack = 8;

// One byte `c` of the whole conversion in one pass, `next` the byte after
// it: written as it is, or as CR LF when it is a line break of its own (FF,
// a CR that no LF follows, an LF that no CR precedes: `afterCr` false).
// Returns the end of what it wrote, and writes one byte past it (an LF)
// when `c` stays as it is: arithmetic, no branch on the text.
inline char* lineBreakToCrLf(char c, char next, bool afterCr, char* out) {
  const bool expands = c == kFormFeed || (c == kCr && next != kLf) || (c == kLf && !afterCr);
  out[0] = expands ? kCr : c;
  out[1] = kLf;
  return out + 1 + static_cast<std::size_t>(expands);
}

// lineBreakToCrLf() on each of the `count` bytes at `in`, of which the byte
// after the last (in[count]) must be there; `afterCr` for the first. For a
// vector form's group with two breaks or more, which holds no Ctrl-Z.
inline char* lineBreaksToCrLfEach(const char* in, std::size_t count, char* out, bool afterCr) {
  for (std::size_t i = 0; i < count; ++i) {
    out = lineBreakToCrLf(in[i], in[i + 1], afterCr, out);
    afterCr = in[i] == kCr;
  }
  return out;
}

// The reading translation, the pass's rule and the writing translation in
// one pass, for a file read and written by a caller that holds the bytes
// as they are in both files: copies the `count` bytes at `in` to `out`
// with every line break (CR LF, a CR alone, an LF alone, FF) as CR LF.
// Stops before the first Ctrl-Z, and before a CR that ends the bytes (the
// byte after it, not here, decides it): neither is taken. An LF first is
// taken as one that no CR precedes: the caller has none before it, or
// dropped it. `out` must not overlap `in`; it needs room for 2 * count +
// kCrLfSlack bytes. With `afterCr`, the byte before `in` was a CR that an
// LF first pairs with (for the vector forms' last bytes). Byte by byte.
CrLfProgress lineBreaksToCrLfByteByByte(const char* in, std::size_t count, char* out,
                                        bool afterCr = false);

// The vector forms of the four, each instruction set's in its own file
// (linebreaks/line_breaks_<set>.cc), reached through its row of the table
// (linebreaks/instruction_set.h), with the contracts of the byte-by-byte ones.
// Lines are usually longer than a group (sixteen bytes, or thirty-two with
// AVX2): a group with no break or one goes out in one store, the same
// instructions wherever the break is. A group with two or more, as short
// lines have, takes the rule byte by byte (joinCrLfEach(), expandLfEach()),
// or with AVX2 a shuffle from a table for each eight of its bytes. What is
// left at the end after the groups goes the byte-by-byte way, or with AVX2
// through a group of its own padded with NULs. The pass's rule changes no
// byte's place: its last group may overlap the one before it. The one-pass
// conversion's groups are those of the LF expansion, its breaks found with
// the bytes before and after each; a group that holds a Ctrl-Z, and the
// last bytes, go byte by byte.

// The four with the active instruction set (linebreaks/instruction_set.h): the
// join in place, returning the count of bytes that result; it skips what
// comes before the first CR, where nothing changes.
std::size_t joinCrLf(char* bytes, std::size_t count);
char* expandLf(const char* in, std::size_t count, char* out);
void breaksToLf(const char* in, std::size_t count, char* out);
CrLfProgress lineBreaksToCrLf(const char* in, std::size_t count, char* out);

}  // namespace tidyline
