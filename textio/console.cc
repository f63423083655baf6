#include "textio/console.h"

namespace tidyline {

// Defined in this order so that consoleOut is built first and destroyed last,
// writing out what it still holds after main has returned.
TextWriter consoleOut(systemPlatform().standardOutput());
TextReader consoleIn(systemPlatform().standardInput(), &consoleOut);

}  // namespace tidyline
