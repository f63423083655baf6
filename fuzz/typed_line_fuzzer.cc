// Reading a typed name as Windows reads it (app/typed_line-win32.cc), built
// on Linux over a model of the Win32 calls it makes (win32/windows.h): the
// line as the dialogue takes it from standard input, a console's or a
// pipe's, in a chosen ANSI code page, with chosen files there. For every
// input: a line that holds a NUL, or begins with a UTF-16 byte-order mark,
// opens nothing; a name read holds no NUL; a line between quotes (blanks
// around them aside) is the name they hold; the names shown and the names
// opened decode from the same bytes; a refused line opens nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "app/dialogue.h"
#include "app/testing/dialogue_run.h"
#include "app/typed_line-win32.h"
#include "app/typed_line.h"
#include "platform/code_page-win32.h"
#include "platform/testing/fake_platform.h"

namespace {

using tidyline::testing::FakePlatform;

constexpr std::size_t kSetupBytes = 2;
constexpr std::size_t kNameLimit = 60;
constexpr std::size_t kLineLimit = 1060;  // the name and the rest dropped with it
constexpr UINT kCodePages[] = {1252, 932, 936, 949, 950, 1251, 1253, 874};

[[noreturn]] void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "%s; line:", what);
  for (char c : line) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// The platform in memory, noting every name the dialogue opens.
class WatchedPlatform : public FakePlatform {
 public:
  std::set<std::string> opened;
  using FakePlatform::openFile;
  tidyline::Handle openFile(const char* name, tidyline::Access access, bool& created,
                            tidyline::OpenCheck* check) override {
    opened.insert(name);
    return FakePlatform::openFile(name, access, created, check);
  }
};

// `bytes` read in `codePage` as UTF-8, without a character cut short at the
// end when `cut`; nothing when they are no text.
bool decode(UINT codePage, std::string_view bytes, bool cut, std::string& utf8) {
  std::size_t kept = bytes.size();
  if (cut) kept = tidyline::withoutCutCharacter(codePage, bytes.data(), kept);
  utf8.clear();
  if (kept == 0) return true;
  std::wstring wide(4 * kept, L'\0');
  const int units =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(kept),
                          wide.data(), static_cast<int>(wide.size()));
  if (units <= 0) return false;
  utf8.resize(4 * static_cast<std::size_t>(units));
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  return true;
}

// The reading of the bytes the dialogue takes, and the names made of it.
void checkReading(const std::string& taken, bool cut, bool onConsole, UINT ansi) {
  const tidyline::LineReading reading = tidyline::readTypedLine(
      taken.data(), taken.size(), cut, onConsole, ansi, [](const std::wstring& name) {
        return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
      });
  if (reading.decoded && reading.name.find(L'\0') != std::wstring::npos)
    fail("a name read holds a NUL", taken);
  if (taken.size() >= 2 && (taken.starts_with("\xFF\xFE") || taken.starts_with("\xFE\xFF")) &&
      reading.decoded)
    fail("a line with a UTF-16 byte-order mark read as a name", taken);
  if (reading.skipped + reading.skippedAtEnd > taken.size()) fail("skipped past the line", taken);
  // Between quotes, blanks around them aside, the name is what they hold.
  std::string_view text(taken);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t open = text.find_first_not_of(" \t");
  const std::size_t close = text.find_last_not_of(" \t");
  if (open != std::string_view::npos && open < close && text[open] == '"' && text[close] == '"') {
    if (reading.skipped != taken.size() - text.size() + open + 1 ||
        reading.skippedAtEnd != text.size() - close)
      fail("a line between quotes is not the name they hold", taken);
  }

  const tidyline::TypedLine line(taken.c_str(), {cut, onConsole});
  if (!line.readable()) return;
  // What the messages show decodes to what is opened.
  const UINT shownIn = line.shownCodePage().value_or(CP_UTF8);
  std::string shown, shownOutput;
  const bool quoted = reading.skippedAtEnd != 0;
  if (!decode(shownIn, line.shownInput(), cut && !quoted, shown) || shown != line.inputName())
    fail("the name shown is not the name opened", taken);
  // The dialogue makes a copy's name only of a name with a '.', which comes
  // before any character the limit cut.
  if (taken.find('.') == std::string::npos) return;
  if (!decode(shownIn, line.shownOutput(), false, shownOutput) || shownOutput != line.outputName())
    fail("the copy's name shown is not the name opened", taken);
}

}  // namespace

// Input: a setup byte (standard input a console's, the ANSI code page), a
// byte that chooses which names are files, then what is typed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSetupBytes) return 0;
  const bool onConsole = (data[0] & 1) != 0;
  const UINT ansi = kCodePages[(data[0] >> 1) % (sizeof kCodePages / sizeof kCodePages[0])];
  const unsigned existing = data[1];
  win32_model::setAnsiCodePage(ansi);
  win32_model::setExisting([existing](const std::wstring& name) {
    if (existing < 0x40) return false;
    if (existing >= 0xC0) return true;
    std::size_t hash = existing;
    for (wchar_t unit : name) hash = hash * 31 + static_cast<std::size_t>(unit);
    return (hash & 1) != 0;
  });
  const std::string typed(reinterpret_cast<const char*>(data) + kSetupBytes, size - kSetupBytes);

  // The line as the dialogue reads it, through a text stream on a pipe (a
  // Ctrl-Z ends the input, CR LF reads as LF): up to its LF, at most
  // kLineLimit characters.
  std::string read = typed.substr(0, typed.find('\x1A'));
  for (std::size_t at = read.find("\r\n"); at != std::string::npos; at = read.find("\r\n", at))
    read.erase(at, 1);
  std::string_view line(read);
  line = line.substr(0, std::min(line.find('\n'), kLineLimit));
  const std::string taken(line.substr(0, std::min(line.find('\0'), kNameLimit)));
  const bool cut = line.size() > kNameLimit && taken.size() == kNameLimit;
  checkReading(taken, cut, onConsole, ansi);

  WatchedPlatform platform;
  const tidyline::testing::DialogueRun run =
      tidyline::testing::runDialogueWith(platform, typed, {.typedOnConsole = onConsole});
  const std::string lineText(line);
  const bool utf16 = line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF");
  if ((line.find('\0') != std::string_view::npos || utf16) && !platform.opened.empty())
    fail("a line with a NUL, or UTF-16, opened a file", lineText);
  if (run.status != 0 && run.status != 1) fail("an exit status other than 0 and 1", lineText);
  const tidyline::TypedLine names(taken.c_str(), {cut, onConsole});
  if (!names.readable() && !platform.opened.empty()) fail("a refused line opened a file", lineText);
  for (const std::string& name : platform.opened) {
    if (name != names.inputName() && name != names.outputName())
      fail("opened a name not read from the line", lineText);
  }
  return 0;
}
