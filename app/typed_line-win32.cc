#include "app/typed_line-win32.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/output_name.h"
#include "app/typed_line.h"
#include "platform/code_page-win32.h"

namespace tidyline {
namespace {

// Whether `name` names a file that is there (a directory isn't one).
bool fileExists(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `wide` as UTF-8, the names the platform opens.
std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int count = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, text.data(), size, nullptr, nullptr);
  return text;
}

constexpr const char* kBlanks = " \t";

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
      if (c.kind != CharacterKind::complete) return std::nullopt;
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
  // A '"' is one byte in every code page, never part of another character,
  // and the closing one ends the name before any character the limit cut.
  // Blanks around the quotes are no part of the name (cmd writes one before
  // a '|').
  const std::string_view text(line, length);
  const std::size_t open = text.find_first_not_of(kBlanks);
  const std::size_t close = text.find_last_not_of(kBlanks);
  if (open != std::string_view::npos && open < close && line[open] == '"' && line[close] == '"') {
    reading.skipped += open + 1;
    reading.skippedAtEnd = length - close;
    line += open + 1;
    length = close - open - 1;
    cut = false;
  }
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

// Both names come from one reading of the line: the copy's is the input's
// up to its first '.', which no character of any code page holds inside it.
TypedLine::TypedLine(const char* line, Source source) {
  const std::size_t length = std::strlen(line);
  const LineReading reading =
      readTypedLine(line, length, source.cut, source.typedOnConsole, GetACP(), fileExists);
  // A character the limit cut is no part of the name shown either: the
  // console would show it as bytes that are no character.
  const char* shown = line + reading.skipped;
  std::size_t shownLength = length - reading.skipped - reading.skippedAtEnd;
  if (source.cut && reading.skippedAtEnd == 0)
    shownLength = withoutCutCharacter(reading.codePage, shown, shownLength);
  shownInput_.assign(shown, shownLength);
  shownOutput_ = makeOutputName(shownInput_.c_str());
  // A message that repeats the name shows the name that was used.
  if (beyondAscii(shownInput_.data(), shownInput_.size())) shownCodePage_ = reading.codePage;
  readable_ = reading.decoded;
  input_ = toUtf8(reading.name);
  output_ = makeOutputName(input_.c_str());
}

}  // namespace tidyline
