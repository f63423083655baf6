#include "linebreaks/instruction_set.h"

#include <algorithm>
#include <iterator>

namespace tidyline {

// Each set's row, defined beside its routines.
extern const InstructionSet kPlainSet;
#if defined(TIDYLINE_SSE2)
extern const InstructionSet kSse2Set;
#endif
#if defined(TIDYLINE_AVX2)
extern const InstructionSet kAvx2Set;
#endif
#if defined(TIDYLINE_NEON)
extern const InstructionSet kNeonSet;
#endif

namespace {

// The table: adding a set is adding its row here.
constexpr const InstructionSet* kSets[] = {
    &kPlainSet,
#if defined(TIDYLINE_SSE2)
    &kSse2Set,
#endif
#if defined(TIDYLINE_AVX2)
    &kAvx2Set,
#endif
#if defined(TIDYLINE_NEON)
    &kNeonSet,
#endif
};

const InstructionSet* bestSupported() {
  // The plain row always is.
  return *std::find_if(std::rbegin(kSets), std::rend(kSets),
                       [](const InstructionSet* set) { return set->supported(); });
}

}  // namespace

std::span<const InstructionSet* const> instructionSets() { return kSets; }

// The processor is asked once, before main() runs; nothing runs the
// routines before then. The rows are constants, there before this runs.
const InstructionSet* detail::activeSet = bestSupported();

bool useInstructionSet(const InstructionSet& set) {
  if (std::find(std::begin(kSets), std::end(kSets), &set) == std::end(kSets) || !set.supported())
    return false;
  detail::activeSet = &set;
  return true;
}

}  // namespace tidyline
