// The line-break routines with NEON, which every 64-bit ARM processor has,
// and their row of the table. CMake builds this file only for 64-bit ARM.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "linebreaks/instruction_set.h"
#include "linebreaks/line_breaks.h"

namespace tidyline {
namespace {

// Each byte's place in a group: the masks and the shuffle are made from it.
alignas(16) constexpr std::uint8_t kPlaces[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                  8, 9, 10, 11, 12, 13, 14, 15};

// The bytes of a comparison that matched, as bit 4n + 3 for place n. NEON
// has no movemask: halving each 16-bit lane to 8 bits keeps four bits of
// each byte, and one of them is enough to count the matches.
std::uint64_t matchBits(uint8x16_t matches) {
  uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(matches), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888u;
}

// The place of the match (16: none).
unsigned placeOf(std::uint64_t bits) {
  return bits != 0 ? static_cast<unsigned>(std::countr_zero(bits)) / 4 : 16;
}

const std::uint8_t* bytesAt(const char* at) { return reinterpret_cast<const std::uint8_t*>(at); }

char* expandLfNeon(const char* in, std::size_t count, char* out) {
  // As expandLfSse2(): a group with no LF or one goes out in one store, its
  // bytes from the LF on one place up and a CR at the LF's place.
  const uint8x16_t lf = vdupq_n_u8(static_cast<std::uint8_t>(kLf));
  const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
  const uint8x16_t places = vld1q_u8(kPlaces);
  const char* end = in + count;
  while (end - in >= 16) {
    uint8x16_t bytes = vld1q_u8(bytesAt(in));
    std::uint64_t lfs = matchBits(vceqq_u8(bytes, lf));
    if ((lfs & (lfs - 1)) != 0) {  // two or more LFs
      out = expandLfEach(in, 16, out);
      in += 16;
      continue;
    }
    uint8x16_t at = vdupq_n_u8(static_cast<std::uint8_t>(placeOf(lfs)));
    // Each place takes its own byte up to the LF and the one before it
    // after the LF (0xFF from the comparison adds -1); the LF's place takes
    // a CR. Without an LF (at 16) every byte stays.
    uint8x16_t from = vaddq_u8(places, vcgtq_u8(places, at));
    uint8x16_t result = vbslq_u8(vceqq_u8(places, at), cr, vqtbl1q_u8(bytes, from));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out), result);
    // The sixteenth byte, moved up; without an LF, the byte past the group
    // (kExpandLfSlack), which what follows overwrites or leaves past the end.
    out[16] = in[15];
    in += 16;
    out += lfs != 0 ? 17 : 16;
  }
  return expandLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

char* joinCrLfNeon(const char* in, std::size_t count, char* out) {
  // As joinCrLfSse2(): a group is compared with the bytes one later, so it
  // is taken only while a byte follows it; the output never runs ahead of
  // the input, so a group is loaded before a store can reach it.
  const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
  const uint8x16_t lf = vdupq_n_u8(static_cast<std::uint8_t>(kLf));
  const uint8x16_t places = vld1q_u8(kPlaces);
  const char* end = in + count;
  while (end - in > 16) {
    uint8x16_t group = vld1q_u8(bytesAt(in));
    uint8x16_t next = vld1q_u8(bytesAt(in + 1));
    std::uint64_t pairs = matchBits(vandq_u8(vceqq_u8(group, cr), vceqq_u8(next, lf)));
    if ((pairs & (pairs - 1)) != 0) {  // two or more pairs
      out = joinCrLfEach(in, 16, out);
      in += 16;
      continue;
    }
    // The bytes from the pair's CR on come from one later (16: none).
    uint8x16_t moved = vcgeq_u8(places, vdupq_n_u8(static_cast<std::uint8_t>(placeOf(pairs))));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out), vbslq_u8(moved, next, group));
    in += 16;
    out += pairs != 0 ? 15 : 16;
  }
  return joinCrLfByteByByte(in, static_cast<std::size_t>(end - in), out);
}

// The pass's rule, sixteen bytes at a time.
void breaksToLfNeon(const char* in, std::size_t count, char* out) {
  const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
  const uint8x16_t formFeed = vdupq_n_u8(static_cast<std::uint8_t>(kFormFeed));
  const uint8x16_t lf = vdupq_n_u8(static_cast<std::uint8_t>(kLf));
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    uint8x16_t bytes = vld1q_u8(bytesAt(in + i));
    uint8x16_t breaks = vorrq_u8(vceqq_u8(bytes, cr), vceqq_u8(bytes, formFeed));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out + i), vbslq_u8(breaks, lf, bytes));
  }
  breaksToLfByteByByte(in + i, count - i, out + i);
}

// One group of sixteen of the one-pass conversion at `in`, `prev` its bytes
// one place earlier and `afterCr` whether the first of those is a CR, of
// which the seventeenth after (in[16]) must be there: as in expandLfNeon()
// with the line breaks found around each byte and turned into LFs first. A
// group with two or more takes lineBreaksToCrLfEach(). False, and nothing
// written, when the group holds a Ctrl-Z.
bool crLfGroupNeon(const char* in, uint8x16_t prev, bool afterCr, char*& out) {
  const uint8x16_t cr = vdupq_n_u8(static_cast<std::uint8_t>(kCr));
  const uint8x16_t lf = vdupq_n_u8(static_cast<std::uint8_t>(kLf));
  uint8x16_t bytes = vld1q_u8(bytesAt(in));
  uint8x16_t next = vld1q_u8(bytesAt(in + 1));
  if (matchBits(vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(kCtrlZ)))) != 0) return false;
  uint8x16_t breaks =
      vorrq_u8(vorrq_u8(vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(kFormFeed))),
                        vbicq_u8(vceqq_u8(bytes, cr), vceqq_u8(next, lf))),
               vbicq_u8(vceqq_u8(bytes, lf), vceqq_u8(prev, cr)));
  std::uint64_t places = matchBits(breaks);
  if ((places & (places - 1)) != 0) {
    out = lineBreaksToCrLfEach(in, 16, out, afterCr);
    return true;
  }
  uint8x16_t asLf = vbslq_u8(breaks, lf, bytes);
  const uint8x16_t order = vld1q_u8(kPlaces);
  uint8x16_t at = vdupq_n_u8(static_cast<std::uint8_t>(placeOf(places)));
  uint8x16_t from = vaddq_u8(order, vcgtq_u8(order, at));
  uint8x16_t result = vbslq_u8(vceqq_u8(order, at), cr, vqtbl1q_u8(asLf, from));
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), result);
  out[16] = static_cast<char>(vgetq_lane_u8(asLf, 15));
  out += places != 0 ? 17 : 16;
  return true;
}

CrLfProgress lineBreaksToCrLfNeon(const char* in, std::size_t count, char* out) {
  // A group is taken while a byte follows it; the first has no byte before
  // it, and takes a zero there.
  const char* const start = in;
  const char* const end = in + count;
  if (count > 16) {
    uint8x16_t first = vld1q_u8(bytesAt(in));
    if (crLfGroupNeon(in, vextq_u8(vdupq_n_u8(0), first, 15), false, out)) {
      for (in += 16; end - in > 16; in += 16) {
        if (!crLfGroupNeon(in, vld1q_u8(bytesAt(in - 1)), in[-1] == kCr, out)) break;
      }
    }
  }
  const bool afterCr = in != start && in[-1] == kCr;
  CrLfProgress rest =
      lineBreaksToCrLfByteByByte(in, static_cast<std::size_t>(end - in), out, afterCr);
  return {static_cast<std::size_t>(in - start) + rest.taken, rest.end};
}

bool everyArm64() { return true; }

}  // namespace

extern constinit const InstructionSet kNeonSet{
    "NEON", 16, everyArm64, joinCrLfNeon, expandLfNeon, breaksToLfNeon, lineBreaksToCrLfNeon};

}  // namespace tidyline
