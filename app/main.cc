// tidyline: asks for a file name and writes a copy of that file with every
// CR, FF, LF and CR LF as one CR LF. Command-line arguments are ignored.
#include "app/dialogue.h"
#include "textio/console.h"

int main() {
  return tidyline::runDialogue(tidyline::consoleIn, tidyline::consoleOut,
                               tidyline::systemPlatform());
}
