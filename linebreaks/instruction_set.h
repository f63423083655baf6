// The vector instructions the byte routines use: one table of the sets this
// build has routines for, and the one that runs, chosen once at run time.
#pragma once

#include <cstddef>
#include <span>

#include "linebreaks/line_breaks.h"

namespace tidyline {

// One instruction set and its forms of the line-break routines, each with
// the contract of the byte-by-byte one (linebreaks/line_breaks.h). Each set's
// row is defined in its routines' file (linebreaks/line_breaks_<set>.cc), and
// listed in the table (instructionSets()).
struct InstructionSet {
  // For reports: "plain", "SSE2", "AVX2", "NEON".
  const char* name;
  // How many bytes its translations take at once: a power of two.
  std::size_t groupSize;
  // Whether this processor, with its system, can run the routines.
  bool (*supported)();
  char* (*joinCrLf)(const char* in, std::size_t count, char* out);
  char* (*expandLf)(const char* in, std::size_t count, char* out);
  void (*breaksToLf)(const char* in, std::size_t count, char* out);
  CrLfProgress (*lineBreaksToCrLf)(const char* in, std::size_t count, char* out);
};

// Every set this build has routines for: plain first, each one after it
// better than the one before.
std::span<const InstructionSet* const> instructionSets();

namespace detail {
// Set before main() runs, to the last supported row of the table.
extern const InstructionSet* activeSet;
}  // namespace detail

// The set the routines run with: the best supported, until
// useInstructionSet() names another. A plain load: the routines ask on each
// call.
inline const InstructionSet& activeInstructionSet() { return *detail::activeSet; }

// Makes the routines run with `set` from now on: for tests and benchmarks
// that compare them. False, and nothing changes, unless `set` is a row of
// the table that is supported. Not for use while another thread runs the
// routines.
bool useInstructionSet(const InstructionSet& set);

}  // namespace tidyline
