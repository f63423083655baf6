// The vector instructions the byte routines use, chosen once at run time.
#pragma once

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

// The instruction set the routines run with: on first use the best that
// canUse(), until useInstructionSet() names another.
InstructionSet activeInstructionSet();

// Makes the routines run with `set` from now on: for tests and benchmarks
// that compare them. False, and nothing changes, unless canUse(set). Not for
// use while another thread runs the routines.
bool useInstructionSet(InstructionSet set);

}  // namespace tidyline
