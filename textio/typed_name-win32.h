// Typed names and console text on Windows: which code page a name the user
// typed is read in, what the wide ("W") calls are given for it, and how text
// that repeats it is shown on the console.
//
// Text typed on the console reaches the program as UTF-8 (the platform reads
// the console as UTF-16), so every character the user can type is kept. A
// name that came through a pipe or a file is bytes whose writer can't be
// asked: UTF-8 when it reads as UTF-8 and holds a byte beyond ASCII (bytes in
// another code page hardly ever do), the ANSI code page otherwise.
//
// A typed name is cut at a byte limit, which may fall inside a character:
// such a character, cut short at the end of a name of that length, is left
// out, both of the name opened and of the text shown.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace tidyline {

// The most bytes of a typed name the program reads: only a name of this
// length can end in a character cut short.
inline constexpr std::size_t kTypedNameBytes = 60;

class TypedName {
 public:
  // `typed` is the name as the program holds it; `typedOnConsole` tells
  // whether it was typed on the console (and so is UTF-8).
  TypedName(const char* typed, bool typedOnConsole);

  // The code page the name is read in: CP_UTF8 or the ANSI code page.
  UINT codePage() const { return codePage_; }

  // Whether the name holds a byte beyond ASCII, so that its code page tells
  // how the text around it is to be shown.
  bool beyondAscii() const { return beyondAscii_; }

  // The name for the "W" calls; nullptr when it holds bytes that are no
  // character in its code page.
  const wchar_t* wide() const { return decoded_ ? wide_.c_str() : nullptr; }

 private:
  UINT codePage_;
  bool beyondAscii_ = false;
  bool decoded_ = false;
  std::wstring wide_;
};

// The length of `text` without a character cut short at its end, the
// characters read in `codePage` (not CP_ACP: the number of the code page).
std::size_t withoutCutCharacter(UINT codePage, const char* text, std::size_t length);

// Whether `text` is UTF-8 that holds a byte beyond ASCII. When `mayBeCut`,
// the last character may be cut short (its first bytes count as beyond
// ASCII).
bool isUtf8BeyondAscii(const char* text, std::size_t length, bool mayBeCut);

// Appends `text`, read in `codePage`, to `shown` as UTF-16 for the console.
// A character cut short inside the text is left out; bytes that are no
// character show as U+FFFD. Returns how many bytes at the end begin a
// character that isn't complete yet: the caller puts them before its next
// text.
std::size_t appendForConsole(UINT codePage, const char* text, std::size_t length,
                             std::wstring& shown);

}  // namespace tidyline
