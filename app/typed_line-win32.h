// A typed line on Windows: which code page it is read in, and the name the
// wide ("W") calls are given for it.
//
// Text typed on the console reaches the program as UTF-8 (the platform reads
// the console as UTF-16), so every character the user can type is kept. A
// name that came through a pipe or a file is bytes whose writer can't be
// asked: a UTF-8 byte-order mark first says UTF-8 (and is no part of the
// name); otherwise the bytes are read as UTF-8 and in the ANSI code page, and
// where the two readings give different names, the one that names an
// existing file wins. When both or neither do, UTF-8 wins if the bytes it
// keeps hold a character beyond ASCII (bytes in another code page hardly
// ever read as UTF-8), the ANSI code page otherwise. A UTF-16 byte-order mark
// first (a name file from PowerShell 5.1's `>`) says the line is no name
// that can be read: it is refused.
//
// A line between double quotes (as a file dropped on the console window
// types a path that holds a blank) is the name between them: no Windows name
// holds a '"'.
//
// A typed line is cut at a byte limit, which may fall inside a character:
// such a character, cut short at the end of a line that went on, is left
// out, both of the name opened and of the text shown.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tidyline {

// How one typed line is read.
struct LineReading {
  // The code page it is read in: its number, never CP_ACP.
  UINT codePage = CP_UTF8;
  // The bytes at its start and at its end that are no part of the name: a
  // byte-order mark, the quotes around it.
  std::size_t skipped = 0;
  std::size_t skippedAtEnd = 0;
  // False when its bytes are no text in any reading.
  bool decoded = false;
  // The name for the "W" calls.
  std::wstring name;
};

// Reads the `length` bytes of `line` once, as the header says. `cut` tells
// whether the line went on past them; `typedOnConsole`, whether it was typed
// on the console; `exists`, whether a name names an existing file.
LineReading readTypedLine(const char* line, std::size_t length, bool cut, bool typedOnConsole,
                          UINT ansiCodePage,
                          const std::function<bool(const std::wstring&)>& exists);

}  // namespace tidyline
