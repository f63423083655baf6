// tidyline: asks for a file name and writes a copy of that file with every
// CR, FF, LF and CR LF as one CR LF. Command-line arguments are ignored.
#include <csignal>

#include "app/dialogue.h"
#include "textio/console.h"

int main() {
#ifdef SIGPIPE
  // A write to a closed pipe, and one beyond the file-size limit (ulimit -f),
  // are write failures the streams report (EPIPE, EFBIG), not reasons to end
  // the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  tidyline::Platform& platform = tidyline::systemPlatform();
  tidyline::TextFileReader input(platform);
  tidyline::TextFileWriter output(platform);
  return tidyline::runDialogue(tidyline::consoleIn, tidyline::consoleOut, platform, input, output);
}
