#include "textio/typed_name-win32.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tidyline {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// The symbols for the control characters 0 to 0x1F (U+2400 onwards) and DEL.
constexpr wchar_t kControlPictures = 0x2400;
constexpr wchar_t kDeletePicture = 0x2421;
// A C1 control character (U+0080 to U+009F) is ESC and a character of 40 to
// 5F in its 7-bit form (CSI, U+009B, is ESC '['); it shows as that, with ESC
// as its symbol.
constexpr wchar_t kFirstC1 = 0x80;
constexpr wchar_t kLastC1 = 0x9F;
constexpr wchar_t kC1ToEscapeFollower = 0x40;
constexpr wchar_t kEscapePicture = kControlPictures + 0x1B;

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

namespace {

bool beyondAscii(const char* text, std::size_t length) {
  return std::any_of(text, text + length,
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// `text` read in `codePage`, without a character cut short at its end when
// `cut`; nothing when the bytes kept are no text in it.
std::optional<std::wstring> decodeName(UINT codePage, const char* text, std::size_t length,
                                       bool cut) {
  const std::size_t kept = cut ? withoutCutCharacter(codePage, text, length) : length;
  if (kept == 0) return std::wstring();
  if (codePage == CP_UTF8) {
    // The walk finds bytes out of place; the conversion also refuses
    // characters written too long and halves of UTF-16 surrogate pairs.
    for (std::size_t at = 0; at < kept;) {
      Character c = characterAt(CP_UTF8, text, at, kept);
      if (c.kind != Kind::complete) return std::nullopt;
      at += c.size;
    }
  }
  const int count = static_cast<int>(kept);
  const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, count, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, count, wide.data(), size) != size)
    return std::nullopt;
  return wide;
}

}  // namespace

LineReading readTypedLine(const char* line, std::size_t length, bool cut, bool typedOnConsole,
                          UINT ansiCodePage,
                          const std::function<bool(const std::wstring&)>& exists) {
  LineReading reading;
  // A UTF-16 byte-order mark: the line is the start of a UTF-16 name, cut
  // at its first NUL. No reading of those bytes is the name meant, not even
  // one that holds a '.' or names a file.
  const bool utf16 = length >= 2 && (std::memcmp(line, "\xFF\xFE", 2) == 0 ||
                                     std::memcmp(line, "\xFE\xFF", 2) == 0);
  if (utf16) return reading;
  const bool byteOrderMark = length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0;
  if (byteOrderMark) reading.skipped = 3;
  line += reading.skipped;
  length -= reading.skipped;
  const std::optional<std::wstring> utf8 = decodeName(CP_UTF8, line, length, cut);
  std::optional<std::wstring> ansi;
  if (!typedOnConsole && !byteOrderMark) ansi = decodeName(ansiCodePage, line, length, cut);
  bool useUtf8 = !ansi.has_value();
  if (utf8 && ansi && *utf8 != *ansi) {
    const bool utf8Exists = exists(*utf8);
    if (utf8Exists != exists(*ansi)) {
      useUtf8 = utf8Exists;
    } else {
      useUtf8 = beyondAscii(line, cut ? withoutCutCharacter(CP_UTF8, line, length) : length);
    }
  }
  reading.codePage = useUtf8 ? CP_UTF8 : ansiCodePage;
  const std::optional<std::wstring>& chosen = useUtf8 ? utf8 : ansi;
  reading.decoded = chosen.has_value();
  if (chosen) reading.name = *chosen;
  return reading;
}

std::size_t appendForConsole(UINT codePage, const char* text, std::size_t length,
                             std::wstring& shown) {
  // Complete characters are converted a run at a time; the conversion shows
  // one that is no valid character as U+FFFD. C1 control characters are
  // found among the converted ones: a code page may have them at any byte
  // (1252 at 81, UTF-8 at C2 80 to C2 9F).
  auto appendRun = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    const int count = static_cast<int>(to - from);
    int size = MultiByteToWideChar(codePage, 0, text + from, count, nullptr, 0);
    if (size <= 0) return;
    std::wstring run(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text + from, count, run.data(), size);
    for (const wchar_t unit : run) {
      if (unit >= kFirstC1 && unit <= kLastC1) {
        shown += kEscapePicture;
        shown += static_cast<wchar_t>(unit - kC1ToEscapeFollower);
      } else {
        shown += unit;
      }
    }
  };
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < length) {
    Character c = characterAt(codePage, text, at, length);
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const bool control = c.size == 1 && (lead < 0x20 || lead == 0x7F);
    if (c.kind == Kind::complete &&
        (!control || lead == '\n' || (lead == '\r' && at + 1 < length && text[at + 1] == '\n'))) {
      at += c.size;
      continue;
    }
    appendRun(run, at);
    // A CR at the end may be a line break's: the next text tells.
    if (lead == '\r' && at + 1 == length) return 1;
    if (c.kind == Kind::cutShort && at + c.size == length) return c.size;
    if (c.kind == Kind::invalid) shown += kReplacement;
    if (control)
      shown += lead == 0x7F ? kDeletePicture : static_cast<wchar_t>(kControlPictures + lead);
    at += c.size;
    run = at;
  }
  appendRun(run, length);
  return 0;
}

}  // namespace tidyline
