// The Windows console as the platform reads and writes it: a typed line comes
// in as UTF-16 and is handed out as UTF-8, and text goes out as UTF-16, read
// in the code page of the names it repeats.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace tidyline {

// UTF-16 units taken from the console at a time; each becomes at most three
// bytes of UTF-8 (a pair of them, four).
inline constexpr DWORD kConsoleUnits = 128;

// Whether `handle` is a console's input or a console's output.
bool isConsoleInput(HANDLE handle);
bool isConsoleOutput(HANDLE handle);

// Appends `text`, read in `codePage`, to `shown` as UTF-16 for the console.
// Bytes that are no character show as U+FFFD, and so does a character cut
// short inside the text (its first bytes, then a byte that doesn't continue
// it). A control character that is no line break (LF, or CR before LF)
// shows as its symbol among Unicode's control pictures (a tab as U+2409, a
// CR alone as U+240D), which the console doesn't act on. A
// C1 control character, which has no symbol of its own, shows as its 7-bit
// form with ESC's symbol: U+0085 (NEL) as U+241B 'E', U+009B (CSI) as U+241B
// '['. Returns how many bytes at the end begin a character, or a line break,
// that isn't complete yet: the caller puts them before its next text.
std::size_t appendForConsole(UINT codePage, const char* text, std::size_t length,
                             std::wstring& shown);

// What the console has handed over and not been taken yet, and how text is
// shown on it. Its state is plain bytes: nothing needs releasing at exit, so
// it serves the console streams while they are destroyed.
class Console {
 public:
  // Reads the console's line as UTF-16 (so that no character the user types
  // is replaced by a look-alike in the console's code page) and hands it out
  // as UTF-8. The console keeps its line editing. A Ctrl-Z comes through as
  // the byte 0x1A, the last of what the line hands over: the rest of that
  // line is dropped. As Platform::read.
  std::ptrdiff_t read(HANDLE console, char* buffer, std::size_t size);

  // Drops what has been typed and not handed out: what the console handed
  // over, the rest of the line begun (which the console holds whole: reading
  // it never waits) and whatever is queued after it.
  void dropTyped(HANDLE console);

  // Writes text as UTF-16, so that every character shows as it is whatever
  // the console's code page, and control characters that are no line break
  // show as visible symbols. As Platform::write.
  std::ptrdiff_t write(HANDLE console, const char* data, std::size_t size);

  // Text written from now on is read in `codePage` (the number of the code
  // page, never CP_ACP): that of the name it repeats. UTF-8 until then.
  void showTextIn(UINT codePage) { shownCodePage_ = codePage; }

 private:
  char typed_[3 * (kConsoleUnits + 1)];
  std::size_t typedNext_ = 0;
  std::size_t typedEnd_ = 0;
  wchar_t heldUnit_ = 0;
  // After a Ctrl-Z, the rest of its line is still to come and to be dropped.
  bool droppingLine_ = false;
  // The last read ended inside a line: its rest is the console's still.
  bool lineGoesOn_ = false;

  // The first bytes of a character (or a CR) that the last text for the
  // console ended with.
  char shownTail_[4];
  std::size_t shownTailSize_ = 0;
  UINT shownCodePage_ = CP_UTF8;
};

// The process's console. Usable from static initialisers and destructors.
Console& processConsole();

}  // namespace tidyline
