// The vector instructions the byte routines use, chosen once at run time.
#pragma once

#include <cstddef>

namespace tidyline {

// The instruction sets there are routines for. Each processor has `plain`;
// every x86-64 one has `sse2`, newer ones `avx2`; every 64-bit ARM one has
// `neon`.
enum class InstructionSet { plain, sse2, avx2, neon };

// Its name, for reports: "plain", "SSE2", "AVX2", "NEON".
const char* instructionSetName(InstructionSet set);

// True when this build has routines for `set` and this processor (with its
// system) can run them.
bool canUse(InstructionSet set);

namespace detail {
// Set before main() runs, to the best that canUse().
extern InstructionSet activeSet;
}  // namespace detail

// The instruction set the routines run with: the best that canUse(), until
// useInstructionSet() names another. A plain load: the routines ask on each
// call.
inline InstructionSet activeInstructionSet() { return detail::activeSet; }

// How many bytes the set's translations take at once: a power of two.
std::size_t groupSize(InstructionSet set);

// Makes the routines run with `set` from now on: for tests and benchmarks
// that compare them. False, and nothing changes, unless canUse(set). Not for
// use while another thread runs the routines.
bool useInstructionSet(InstructionSet set);

}  // namespace tidyline
