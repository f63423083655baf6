// The platform on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "textio/platform.h"
#include "textio/typed_name-win32.h"

namespace tidyline {
namespace {

constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;
// UTF-16 units taken from the console at a time; each becomes at most three
// bytes of UTF-8 (a pair of them, four).
constexpr DWORD kConsoleUnits = 128;

HANDLE toNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle fromNative(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kNoHandle;
  return reinterpret_cast<Handle>(handle);
}

// Whether the process's standard input is a console (which the user types at).
bool typedOnConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Whether `handle` is a console's output. GetConsoleMode needs read access,
// which a console opened for writing alone lacks (cmd's ">CONOUT$"); a
// write of nothing tells those apart from other character devices.
bool isConsoleOutput(HANDLE handle) {
  if (isConsole(handle)) return true;
  DWORD put = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && WriteConsoleW(handle, L"", 0, &put, nullptr);
}

// A FILETIME's 100-nanosecond ticks as seconds and nanoseconds.
void setModified(const FILETIME& time, FileIdentity& identity) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  identity.modifiedSeconds = static_cast<std::int64_t>(ticks / 10'000'000);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(ticks % 10'000'000) * 100;
}

class Win32Platform final : public Platform {
 public:
  // OPEN_ALWAYS opens what is there without emptying it, creates what is
  // missing, and says which it did. It never opens a directory (that needs
  // FILE_FLAG_BACKUP_SEMANTICS).
  Handle openFile(const char* typed, Access access, bool& created) override {
    created = false;
    const TypedName name = readName(typed);
    if (name.wide() == nullptr) return kNoHandle;
    HANDLE file =
        CreateFileW(name.wide(), access == Access::read ? GENERIC_READ : GENERIC_WRITE,
                    kShareWithOthers, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNoHandle;
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    return fromNative(file);
  }

  bool identify(Handle handle, FileIdentity& identity) override {
    identity = FileIdentity{};
    if (GetFileType(toNative(handle)) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(toNative(handle), &info)) return false;
    identity.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? FileIdentity::Type::directory
                        : FileIdentity::Type::regular;
    identity.volume = info.dwVolumeSerialNumber;
    identity.fileNumber =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    setModified(info.ftLastWriteTime, identity);
    identity.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
  }

  // The position is still at the start: cutting the file there empties it.
  bool empty(Handle handle) override { return SetEndOfFile(toNative(handle)) != 0; }

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    if (handle == standardInput() && isConsole(toNative(handle)))
      return readConsole(toNative(handle), buffer, size);
    DWORD got = 0;
    if (ReadFile(toNative(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return got;
    // The writer of a pipe has gone: that is the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    if (handle == standardOutput() && isConsoleOutput(toNative(handle)))
      return writeConsole(toNative(handle), data, size);
    DWORD put = 0;
    if (!WriteFile(toNative(handle), data, static_cast<DWORD>(size), &put, nullptr)) return -1;
    return put;
  }

  bool stepBack(Handle handle) override {
    // The 64-bit call: the position may lie beyond what 32 bits hold.
    LARGE_INTEGER back{};
    back.QuadPart = -1;
    return SetFilePointerEx(toNative(handle), back, nullptr, FILE_CURRENT) != 0;
  }

  bool close(Handle handle) override { return CloseHandle(toNative(handle)) != 0; }

  DeviceKind classify(Handle handle) override {
    switch (GetFileType(toNative(handle))) {
      case FILE_TYPE_CHAR:
        return DeviceKind::character;
      case FILE_TYPE_PIPE:
        return DeviceKind::pipe;
      default:
        return DeviceKind::disk;
    }
  }

  Handle standardInput() override { return fromNative(GetStdHandle(STD_INPUT_HANDLE)); }
  Handle standardOutput() override { return fromNative(GetStdHandle(STD_OUTPUT_HANDLE)); }

 private:
  // A typed name as the file system is to see it. A name beyond ASCII also
  // sets how the console shows text from now on, so that a message that
  // repeats the name shows the name that was used.
  TypedName readName(const char* typed) {
    TypedName name(typed, typedOnConsole());
    if (name.beyondAscii()) shownCodePage_ = name.codePage();
    return name;
  }

  // The console's line, read as UTF-16 (so that no character the user types
  // is replaced by a look-alike in the console's code page) and handed out
  // as UTF-8. The console keeps its line editing, and its Ctrl-Z comes
  // through as the byte 0x1A for the streams to handle.
  std::ptrdiff_t readConsole(HANDLE console, char* buffer, std::size_t size) {
    while (typedNext_ == typedEnd_) {
      wchar_t units[kConsoleUnits + 1];
      DWORD count = 0;
      if (heldUnit_ != 0) units[count++] = heldUnit_;
      heldUnit_ = 0;
      DWORD got = 0;
      if (!ReadConsoleW(console, units + count, kConsoleUnits, &got, nullptr)) return -1;
      if (got == 0 && count == 0) return 0;
      count += got;
      // The first half of a pair waits for its second, which the next read
      // brings (unless the input ends first).
      if (got != 0 && IS_HIGH_SURROGATE(units[count - 1])) heldUnit_ = units[--count];
      if (count == 0) continue;
      int bytes = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), typed_,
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

  // Text for the console, written as UTF-16 so that every character shows as
  // it is, whatever the console's code page.
  std::ptrdiff_t writeConsole(HANDLE console, const char* data, std::size_t size) {
    std::string text(shownTail_, shownTailSize_);
    text.append(data, size);
    std::wstring shown;
    const UINT codePage = shownCodePage_ != 0 ? shownCodePage_ : CP_UTF8;
    const std::size_t tail = appendForConsole(codePage, text.data(), text.size(), shown);
    // A character not complete yet is shown with the text that completes it.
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

  // What the console has handed over and the streams haven't taken yet.
  char typed_[3 * (kConsoleUnits + 1)];
  std::size_t typedNext_ = 0;
  std::size_t typedEnd_ = 0;
  wchar_t heldUnit_ = 0;

  // The first bytes of a character that the last text for the console ended
  // with.
  char shownTail_[4];
  std::size_t shownTailSize_ = 0;

  // The code page of the last name beyond ASCII: the console shows text in
  // it. Until there is one (and whenever names are typed on the console),
  // the program's own text is UTF-8.
  UINT shownCodePage_ = 0;
};

// Trivially destructible (its state is plain bytes, nothing in it needs
// releasing; Platform's destructor is protected, non-virtual and defaulted):
// the function-local static below has no destructor to run at exit, so it
// still works while the console streams, destroyed at process exit, write out
// through it.
static_assert(std::is_trivially_destructible_v<Win32Platform>);

}  // namespace

Platform& systemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace tidyline
