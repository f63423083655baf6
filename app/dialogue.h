// The console dialogue: one file name in, one converted copy and one message
// out.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "textio/text_file.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace tidyline {

// True when `name` holds at least one '.'.
bool isValidFileName(const char* name);

// Runs the whole dialogue: prompts on `console`, reads the name from
// `keyboard` (which reads `files`' standard input), converts the file named
// through `input` into its copy through `output`, streams on `files` that
// are not open yet, and reports. Returns the exit status: 0 after a
// conversion, 1 after any failure. When `files`' standard output shows in a
// console window of the program's own, which closes with it, and the
// keyboard is that console, the report is followed by a request to press
// Enter, and the run ends once Enter is pressed.
int runDialogue(TextReader& keyboard, TextWriter& console, Platform& files, TextFileReader& input,
                TextFileWriter& output);

}  // namespace tidyline
