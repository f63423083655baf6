#include "textio/instruction_set.h"

namespace tidyline {
namespace {

InstructionSet bestInstructionSet() {
#if defined(TIDYLINE_AVX2)
  // Also asks whether the system saves the 256-bit registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return InstructionSet::avx2;
#endif
#if defined(TIDYLINE_SSE2)
  return InstructionSet::sse2;
#elif defined(TIDYLINE_NEON)
  return InstructionSet::neon;
#else
  return InstructionSet::plain;
#endif
}

// Whether the build has the forms of these sets, which every processor it is
// for has.
#if defined(TIDYLINE_SSE2)
constexpr bool kBuiltWithSse2 = true;
#else
constexpr bool kBuiltWithSse2 = false;
#endif
#if defined(TIDYLINE_NEON)
constexpr bool kBuiltWithNeon = true;
#else
constexpr bool kBuiltWithNeon = false;
#endif

}  // namespace

// The processor is asked once, before main() runs; nothing runs the
// routines before then.
InstructionSet detail::activeSet = bestInstructionSet();

std::size_t groupSize(InstructionSet set) {
  switch (set) {
    case InstructionSet::sse2:
    case InstructionSet::neon:
      return 16;
    case InstructionSet::avx2:
      return 32;
    case InstructionSet::plain:
      break;
  }
  return 1;
}

const char* instructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::sse2:
      return "SSE2";
    case InstructionSet::avx2:
      return "AVX2";
    case InstructionSet::neon:
      return "NEON";
    case InstructionSet::plain:
      break;
  }
  return "plain";
}

bool canUse(InstructionSet set) {
  switch (set) {
    case InstructionSet::plain:
      return true;
    case InstructionSet::sse2:
      return kBuiltWithSse2;
    case InstructionSet::avx2:
      return bestInstructionSet() == InstructionSet::avx2;
    case InstructionSet::neon:
      return kBuiltWithNeon;
  }
  return false;
}

bool useInstructionSet(InstructionSet set) {
  if (!canUse(set)) return false;
  detail::activeSet = set;
  return true;
}

}  // namespace tidyline
