// The console: standard input and standard output as text streams.
#pragma once

#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace tidyline {

// Standard output. Not flushed after each write; what it holds is written
// out when consoleIn is about to wait for input and at process exit.
extern TextWriter consoleOut;

// Standard input, tied to consoleOut.
extern TextReader consoleIn;

}  // namespace tidyline
