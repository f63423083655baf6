// Where the build put the program: in a file of its own, the one compile
// that holds the build's path (the compiler cache finds every other one
// from any clone).
#include <string>

#include "tests/support/child.h"

namespace tidyline::testing {

std::string tidylineBinary() { return TIDYLINE_BINARY; }

}  // namespace tidyline::testing
