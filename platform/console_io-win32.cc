#include "platform/console_io-win32.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "linebreaks/line_breaks.h"
#include "platform/code_page-win32.h"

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

}  // namespace

bool isConsoleInput(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// GetConsoleMode needs read access, which a console opened for writing alone
// lacks (cmd's ">CONOUT$"); a write of nothing tells those apart from other
// character devices.
bool isConsoleOutput(HANDLE handle) {
  if (isConsoleInput(handle)) return true;
  DWORD put = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && WriteConsoleW(handle, L"", 0, &put, nullptr);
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
    if (c.kind == CharacterKind::complete &&
        (!control || lead == kLf || (lead == kCr && at + 1 < length && text[at + 1] == kLf))) {
      at += c.size;
      continue;
    }
    appendRun(run, at);
    // A CR at the end may be a line break's: the next text tells.
    if (lead == kCr && at + 1 == length) return 1;
    if (c.kind == CharacterKind::cutShort && at + c.size == length) return c.size;
    if (c.kind != CharacterKind::complete) shown += kReplacement;
    if (control)
      shown += lead == 0x7F ? kDeletePicture : static_cast<wchar_t>(kControlPictures + lead);
    at += c.size;
    run = at;
  }
  appendRun(run, length);
  return 0;
}

std::ptrdiff_t Console::read(HANDLE console, char* buffer, std::size_t size) {
  while (typedNext_ == typedEnd_) {
    wchar_t units[kConsoleUnits + 1];
    DWORD count = 0;
    if (heldUnit_ != 0) units[count++] = heldUnit_;
    heldUnit_ = 0;
    DWORD got = 0;
    if (!ReadConsoleW(console, units + count, kConsoleUnits, &got, nullptr)) return -1;
    if (got == 0 && count == 0) return 0;
    count += got;
    lineGoesOn_ = units[count - 1] != L'\n';
    const wchar_t* first = units;
    const wchar_t* end = units + count;
    // A line longer than one read comes in pieces: the rest of a line with a
    // Ctrl-Z may fill several.
    if (droppingLine_) {
      const wchar_t* lineEnd = std::find(first, end, L'\n');
      droppingLine_ = lineEnd == end;
      first = droppingLine_ ? end : lineEnd + 1;
    }
    if (const wchar_t* ctrlZ = std::find(first, end, L'\x1A'); ctrlZ != end) {
      droppingLine_ = std::find(ctrlZ + 1, end, L'\n') == end;
      end = ctrlZ + 1;
    } else if (got != 0 && first != end && IS_HIGH_SURROGATE(end[-1])) {
      // The first half of a pair waits for its second, which the next read
      // brings (unless the input ends first).
      heldUnit_ = *--end;
    }
    if (first == end) continue;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, first, static_cast<int>(end - first), typed_,
                                    sizeof typed_, nullptr, nullptr);
    if (bytes <= 0) return -1;
    typedNext_ = 0;
    typedEnd_ = static_cast<std::size_t>(bytes);
  }
  const std::size_t taken = std::min(size, typedEnd_ - typedNext_);
  std::memcpy(buffer, typed_ + typedNext_, taken);
  typedNext_ += taken;
  return static_cast<std::ptrdiff_t>(taken);
}

void Console::dropTyped(HANDLE console) {
  typedNext_ = typedEnd_ = 0;
  heldUnit_ = 0;
  while (lineGoesOn_ || droppingLine_) {
    wchar_t units[kConsoleUnits];
    DWORD got = 0;
    if (!ReadConsoleW(console, units, kConsoleUnits, &got, nullptr) || got == 0) break;
    lineGoesOn_ = std::find(units, units + got, L'\n') == units + got;
    droppingLine_ = false;
  }
  lineGoesOn_ = droppingLine_ = false;
  FlushConsoleInputBuffer(console);
}

std::ptrdiff_t Console::write(HANDLE console, const char* data, std::size_t size) {
  std::string text(shownTail_, shownTailSize_);
  text.append(data, size);
  std::wstring shown;
  const std::size_t tail = appendForConsole(shownCodePage_, text.data(), text.size(), shown);
  // What isn't complete yet is shown with the text that completes it.
  shownTailSize_ = std::min(tail, sizeof shownTail_);
  std::memcpy(shownTail_, text.data() + text.size() - shownTailSize_, shownTailSize_);
  const wchar_t* next = shown.data();
  std::size_t left = shown.size();
  while (left > 0) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(left, 4096));
    if (!WriteConsoleW(console, next, count, &put, nullptr) || put == 0) return -1;
    next += put;
    left -= put;
  }
  return static_cast<std::ptrdiff_t>(size);
}

// Trivially destructible: the function-local static below has no destructor
// to run at exit, so it still works while the console streams, destroyed at
// process exit, write out through it.
static_assert(std::is_trivially_destructible_v<Console>);

Console& processConsole() {
  static Console console;
  return console;
}

}  // namespace tidyline
