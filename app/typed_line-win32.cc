#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/dialogue.h"
#include "app/typed_line.h"
#include "textio/console_io-win32.h"
#include "textio/typed_name-win32.h"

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

}  // namespace

// Both names come from one reading of the line: the copy's is the input's
// up to its first '.', which no character of any code page holds inside it.
TypedLine::TypedLine(const char* line, bool cut) {
  const std::size_t length = std::strlen(line);
  const LineReading reading =
      readTypedLine(line, length, cut, typedOnConsole(), GetACP(), fileExists);
  shownInput_.assign(line + reading.skipped, length - reading.skipped);
  shownOutput_ = makeOutputName(shownInput_.c_str());
  // A message that repeats the name shows the name that was used.
  if (std::any_of(shownInput_.begin(), shownInput_.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    processConsole().showTextIn(reading.codePage);
  }
  readable_ = reading.decoded;
  input_ = toUtf8(reading.name);
  output_ = makeOutputName(input_.c_str());
}

}  // namespace tidyline
