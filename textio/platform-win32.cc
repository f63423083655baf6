// The platform on Windows.
#include <windows.h>

#include <algorithm>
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

HANDLE openFile(const TypedName& name, DWORD access, DWORD disposition) {
  if (name.wide() == nullptr) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name.wide(), access, kShareWithOthers, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether two open handles reach the same file. Only two disk files can be
// the same; two that can't be told apart count as the same.
bool sameFile(HANDLE a, HANDLE b) {
  if (GetFileType(a) != FILE_TYPE_DISK || GetFileType(b) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  if (!GetFileInformationByHandle(a, &infoA) || !GetFileInformationByHandle(b, &infoB)) return true;
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Windows refuses to replace a read-only file; say so here too, for file
// systems (and Wine run as root) that would let it through.
bool isReadOnly(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Readies an existing file, opened for writing, to be replaced: refused when
// read-only or the same file as `keepIntact`, emptied when a disk file.
HANDLE replaceExisting(HANDLE file, Handle keepIntact) {
  bool ok = !isReadOnly(file) && (keepIntact == kNoHandle || !sameFile(file, toNative(keepIntact)));
  if (ok && GetFileType(file) == FILE_TYPE_DISK) ok = SetEndOfFile(file) != 0;
  if (ok) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

class Win32Platform final : public Platform {
 public:
  // Opens the input in the three steps of POSIX, the first two in one call:
  // Windows refuses nothing for being created, as POSIX does other users'
  // files in shared sticky directories.
  Handle openForReading(const char* typed) override {
    // 1. Open what is there, as it is, and 2. create it when missing:
    // OPEN_ALWAYS never replaces a file that appears meanwhile.
    // 3. A directory is refused by the system: CreateFileW opens one only
    // with FILE_FLAG_BACKUP_SEMANTICS.
    return fromNative(openFile(readName(typed), GENERIC_READ, OPEN_ALWAYS));
  }

  // Opens the output in the four steps of POSIX, so that no file is emptied
  // that must not be, and nothing this call creates stays behind when it
  // refuses. One round always does: OPEN_ALWAYS says whether it created the
  // file, so that nothing need be held, or started again, to know it.
  Handle openForWriting(const char* typed, Handle keepIntact) override {
    const TypedName name = readName(typed);
    // 1. Create only what is missing (CREATE_NEW). A file created here is
    // known to be new: it can be neither the input nor read-only, and there
    // is nothing to check or refuse.
    HANDLE file = openFile(name, GENERIC_WRITE, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) return fromNative(file);
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return kNoHandle;
    // 2. Something is there. Nothing to hold on to: step 3 itself tells
    // whether it opened what was there.
    // 3. Open what is there, without emptying it (OPEN_ALWAYS, not
    // CREATE_ALWAYS): it may turn out to be the input under another name or
    // read-only, and then it must not be touched. If it went away since
    // step 1, it is created now, and is then as new as one from step 1.
    file = openFile(name, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return kNoHandle;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return fromNative(file);
    // 4. Check, then empty: what was there before is refused when read-only
    // or the input, and emptied otherwise. A refused file is never removed:
    // it was there before this call.
    return fromNative(replaceExisting(file, keepIntact));
  }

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
