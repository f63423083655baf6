// What the dialogue shows on the screen, byte for byte (each line break as
// CR LF), written once for every test that runs it.
#pragma once

#include <string>

namespace tidyline::testing {

inline const std::string kPrompt =
    "This program replaces all \\r, \\f with \\n\r\nEnter fileName: ";
// Followed by the output file's name.
inline const std::string kDone = "Done! Formatted file written to: ";
// After the last message, in a console window of the program's own.
inline const std::string kCloseRequest = "\r\nPress Enter to close this window.";

}  // namespace tidyline::testing
