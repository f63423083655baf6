#include "textio/console_io-win32.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "textio/typed_name-win32.h"

namespace tidyline {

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

bool typedOnConsole() { return isConsoleInput(GetStdHandle(STD_INPUT_HANDLE)); }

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
