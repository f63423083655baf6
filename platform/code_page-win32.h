// The characters of text in a Windows code page: where each begins, and
// whether it is whole. A typed line is cut at a byte limit, which may fall
// inside a character; text that repeats it may then end in one cut short.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tidyline {

enum class CharacterKind {
  complete,  // every byte of a character is there (it may still be no valid one)
  cutShort,  // the first bytes of a character, and then none that continues it
  invalid,   // a byte that begins no character
};

struct Character {
  std::size_t size;
  CharacterKind kind;
};

// The character that begins at `at` in the `length` bytes of `text`, read in
// `codePage` (the number of the code page, not CP_ACP).
Character characterAt(UINT codePage, const char* text, std::size_t at, std::size_t length);

// The length of `text` without a character cut short at its end, the
// characters read in `codePage` (not CP_ACP: the number of the code page).
std::size_t withoutCutCharacter(UINT codePage, const char* text, std::size_t length);

}  // namespace tidyline
