#include "textio/typed_name-win32.h"

#include <algorithm>

namespace tidyline {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

enum class Kind {
  complete,  // every byte of a character is there (it may still be no valid one)
  cutShort,  // the first bytes of a character, and then none that continues it
  invalid,   // a byte that begins no character
};

struct Character {
  std::size_t size;
  Kind kind;
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The size of the UTF-8 character whose first byte is `lead`, or 0 when no
// character begins with it.
std::size_t utf8Size(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character that begins at `at` in `text`, read in `codePage`.
Character characterAt(UINT codePage, const char* text, std::size_t at, std::size_t length) {
  auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (codePage == CP_UTF8) {
    std::size_t size = utf8Size(byte(at));
    if (size == 0) return {1, Kind::invalid};
    std::size_t present = 1;
    while (present < size && at + present < length && isContinuation(byte(at + present))) ++present;
    return {present, present == size ? Kind::complete : Kind::cutShort};
  }
  if (!IsDBCSLeadByteEx(codePage, byte(at))) return {1, Kind::complete};
  // A lead byte of a double-byte code page: a character only with a byte
  // that can follow it.
  if (at + 1 < length &&
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text + at, 2, nullptr, 0) > 0) {
    return {2, Kind::complete};
  }
  return {1, Kind::cutShort};
}

}  // namespace

std::size_t withoutCutCharacter(UINT codePage, const char* text, std::size_t length) {
  // Only a walk from the start tells where characters begin (a trail byte of
  // a double-byte code page can look like a lead byte).
  std::size_t at = 0;
  while (at < length) {
    Character c = characterAt(codePage, text, at, length);
    if (c.kind == Kind::cutShort && at + c.size == length) return at;
    at += c.size;
  }
  return length;
}

bool isUtf8BeyondAscii(const char* text, std::size_t length, bool mayBeCut) {
  if (std::all_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return false;
  if (mayBeCut) length = withoutCutCharacter(CP_UTF8, text, length);
  // The walk finds bytes out of place; the conversion also refuses
  // characters written too long and halves of UTF-16 surrogate pairs.
  for (std::size_t at = 0; at < length;) {
    Character c = characterAt(CP_UTF8, text, at, length);
    if (c.kind != Kind::complete) return false;
    at += c.size;
  }
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr,
                             0) > 0;
}

TypedName::TypedName(const char* typed, bool typedOnConsole) {
  const std::size_t length = std::char_traits<char>::length(typed);
  beyondAscii_ = std::any_of(typed, typed + length,
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const bool mayBeCut = length >= kTypedNameBytes;
  codePage_ = typedOnConsole || isUtf8BeyondAscii(typed, length, mayBeCut) ? CP_UTF8 : GetACP();
  const std::size_t kept = mayBeCut ? withoutCutCharacter(codePage_, typed, length) : length;
  if (kept == 0) {
    decoded_ = true;  // an empty name is refused by the open itself
    return;
  }
  int size = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, typed, static_cast<int>(kept),
                                 nullptr, 0);
  if (size <= 0) return;
  wide_.resize(static_cast<std::size_t>(size));
  decoded_ = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, typed, static_cast<int>(kept),
                                 wide_.data(), size) == size;
}

std::size_t appendForConsole(UINT codePage, const char* text, std::size_t length,
                             std::wstring& shown) {
  // Complete characters are converted a run at a time; the conversion shows
  // one that is no valid character as U+FFFD.
  auto appendRun = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    const int count = static_cast<int>(to - from);
    int size = MultiByteToWideChar(codePage, 0, text + from, count, nullptr, 0);
    if (size <= 0) return;
    const std::size_t end = shown.size();
    shown.resize(end + static_cast<std::size_t>(size));
    MultiByteToWideChar(codePage, 0, text + from, count, shown.data() + end, size);
  };
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < length) {
    Character c = characterAt(codePage, text, at, length);
    if (c.kind == Kind::complete) {
      at += c.size;
      continue;
    }
    appendRun(run, at);
    if (c.kind == Kind::cutShort && at + c.size == length) return c.size;
    if (c.kind == Kind::invalid) shown += kReplacement;
    at += c.size;
    run = at;
  }
  appendRun(run, length);
  return 0;
}

}  // namespace tidyline
