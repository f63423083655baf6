#include "linebreaks/line_breaks.h"

#include <cstring>

#include "linebreaks/instruction_set.h"

namespace tidyline {
namespace {

// How many bytes the routines take one by one before they look for the next
// break with the library's search: short lines and blank ones come in runs,
// where a search per break costs more than the bytes it skips.
constexpr std::size_t kNear = 16;

}  // namespace

char* joinCrLfByteByByte(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  // Each byte of a stretch is compared with the one after it: the last byte
  // is left to the end.
  while (static_cast<std::size_t>(end - in) > kNear) {
    char* to = out;
    out = joinCrLfEach(in, kNear, out);
    in += kNear;
    if (static_cast<std::size_t>(out - to) != kNear) continue;
    // No pair among them: up to the next CR nothing changes.
    auto* cr = static_cast<const char*>(std::memchr(in, kCr, static_cast<std::size_t>(end - in)));
    const char* stop = cr ? cr : end;
    std::size_t run = static_cast<std::size_t>(stop - in);
    // In place nothing moves until the first pair.
    if (out != in) std::memmove(out, in, run);
    out += run;
    in = stop;
  }
  if (in == end) return out;
  out = joinCrLfEach(in, static_cast<std::size_t>(end - in) - 1, out);
  // The last byte stays, a CR too; an LF overwrites the CR of its pair.
  *out++ = end[-1];
  return out;
}

char* expandLfByteByByte(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  while (static_cast<std::size_t>(end - in) >= kNear) {
    char* to = out;
    out = expandLfEach(in, kNear, out);
    in += kNear;
    if (static_cast<std::size_t>(out - to) != kNear) continue;
    // No LF among them: up to the next one nothing changes.
    auto* lf = static_cast<const char*>(std::memchr(in, kLf, static_cast<std::size_t>(end - in)));
    const char* stop = lf ? lf : end;
    std::size_t run = static_cast<std::size_t>(stop - in);
    std::memcpy(out, in, run);
    out += run;
    in = stop;
  }
  return expandLfEach(in, static_cast<std::size_t>(end - in), out);
}

void breaksToLfByteByByte(const char* in, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = isBreakChar(in[i]) ? kLf : in[i];
}

CrLfProgress lineBreaksToCrLfByteByByte(const char* in, std::size_t count, char* out,
                                        bool afterCr) {
  std::size_t i = 0;
  for (; i < count && in[i] != kCtrlZ; ++i) {
    const bool last = i + 1 == count;
    if (last && in[i] == kCr) break;
    out = lineBreakToCrLf(in[i], last ? '\0' : in[i + 1], afterCr, out);
    afterCr = in[i] == kCr;
  }
  return {i, out};
}

namespace {

bool everywhere() { return true; }

CrLfProgress lineBreaksToCrLfPlain(const char* in, std::size_t count, char* out) {
  return lineBreaksToCrLfByteByByte(in, count, out);
}

}  // namespace

extern constinit const InstructionSet kPlainSet{"plain",
                                                1,
                                                everywhere,
                                                joinCrLfByteByByte,
                                                expandLfByteByByte,
                                                breaksToLfByteByByte,
                                                lineBreaksToCrLfPlain};

std::size_t joinCrLf(char* bytes, std::size_t count) {
  // Up to the first CR nothing moves.
  auto* first = static_cast<char*>(std::memchr(bytes, kCr, count));
  if (!first) return count;
  // The groups start where they end one byte before the end, so that no
  // last group shorter than the others is left: the last byte, which has
  // none after it, stays as it is. Groups that start before the first CR
  // hold no pair, and leave their bytes where they are.
  char* end = bytes + count;
  // The groups' bytes, rounded up to whole groups (a power of two).
  const InstructionSet& set = activeInstructionSet();
  auto group = static_cast<std::ptrdiff_t>(set.groupSize);
  std::ptrdiff_t grouped = (end - first - 1 + group - 1) & -group;
  char* start = end - 1 - grouped;
  if (start < bytes) start = first;
  return static_cast<std::size_t>(
      set.joinCrLf(start, static_cast<std::size_t>(end - start), start) - bytes);
}

char* expandLf(const char* in, std::size_t count, char* out) {
  return activeInstructionSet().expandLf(in, count, out);
}

void breaksToLf(const char* in, std::size_t count, char* out) {
  activeInstructionSet().breaksToLf(in, count, out);
}

CrLfProgress lineBreaksToCrLf(const char* in, std::size_t count, char* out) {
  return activeInstructionSet().lineBreaksToCrLf(in, count, out);
}

}  // namespace tidyline
