// The platform on Windows: system calls for files. The console's reading and
// writing is in console_io-win32.cc.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/console_io-win32.h"
#include "platform/platform.h"

namespace tidyline {
namespace {

constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;

// How often a checked open starts again when the name changes under it.
constexpr int kOpenRounds = 8;

HANDLE toNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle fromNative(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kNoHandle;
  return reinterpret_cast<Handle>(handle);
}

// `name`, UTF-8, for the wide ("W") calls; empty when it is no UTF-8.
std::wstring widen(const char* name) {
  const int length = static_cast<int>(std::strlen(name));
  if (length == 0) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, length, wide.data(), size);
  return wide;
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
  // Names are UTF-8 (the dialogue decodes a typed line once, above the
  // open). OPEN_ALWAYS opens what is there without emptying it, creates what
  // is missing, and says which it did. It never opens a directory (that
  // needs FILE_FLAG_BACKUP_SEMANTICS). With a check, what is there is judged
  // first, and what is missing made only where nothing is (CREATE_NEW).
  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override {
    created = false;
    const std::wstring wide = widen(name);
    if (wide.empty()) return kNoHandle;
    if (check == nullptr) return openAlways(wide, access, created);
    for (int round = 0; round < kOpenRounds; ++round) {
      bool again = false;
      const Handle handle = access == Access::read ? openForReading(wide, created, *check, again)
                                                   : openForWriting(wide, created, *check, again);
      if (!again) return handle;
    }
    return kNoHandle;  // the name kept changing
  }

  // No file of Windows keeps a device's bytes.
  Storage* storage() override { return nullptr; }

  OtherOpens otherOpens(Handle handle, Access access) override {
    static_cast<void>(handle);
    static_cast<void>(access);
    return OtherOpens::unknown;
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

  // The lock belongs to the handle, and goes when the handle is closed.
  WriteLock lockForWriting(Handle handle) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kWriteLockByte);
    at.OffsetHigh = static_cast<DWORD>(kWriteLockByte >> 32);
    if (LockFileEx(toNative(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
      return WriteLock::taken;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? WriteLock::heldElsewhere
                                                  : WriteLock::unavailable;
  }

  // The position is still at the start: cutting the file there empties it.
  bool makeEmpty(Handle handle) override { return SetEndOfFile(toNative(handle)) != 0; }

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    if (typedOnConsole(handle)) return processConsole().read(toNative(handle), buffer, size);
    DWORD got = 0;
    if (ReadFile(toNative(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return got;
    // The writer of a pipe has gone: that is the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    if (showsOnConsole(handle)) return processConsole().write(toNative(handle), data, size);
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

  // Standard input on a console is read through the process's console.
  bool typedOnConsole(Handle handle) override {
    return handle == standardInput() && isConsoleInput(toNative(handle));
  }

  void dropTypedAhead(Handle handle) override {
    if (typedOnConsole(handle)) processConsole().dropTyped(toNative(handle));
  }

  // A console started for the program alone (from Explorer) lists it as its
  // only process; one it shares lists the shell too.
  bool ownsConsoleWindow(Handle handle) override {
    DWORD processes[2];
    return showsOnConsole(handle) && GetConsoleProcessList(processes, 2) == 1;
  }

  void showTextIn(Handle handle, unsigned codePage) override {
    if (showsOnConsole(handle)) processConsole().showTextIn(codePage);
  }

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
  // Standard output on a console is written through the process's console.
  bool showsOnConsole(Handle handle) {
    return handle == standardOutput() && isConsoleOutput(toNative(handle));
  }

  static Handle openAlways(const std::wstring& name, Access access, bool& created) {
    HANDLE file =
        CreateFileW(name.c_str(), access == Access::read ? GENERIC_READ : GENERIC_WRITE,
                    kShareWithOthers, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNoHandle;
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    return fromNative(file);
  }

  // Creates `name`, only where nothing is: again when something is by then.
  static Handle createNew(const std::wstring& name, Access access, bool& created, bool& again) {
    HANDLE file =
        CreateFileW(name.c_str(), access == Access::read ? GENERIC_READ : GENERIC_WRITE,
                    kShareWithOthers, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      again = GetLastError() == ERROR_FILE_EXISTS;
      return kNoHandle;
    }
    created = true;
    return fromNative(file);
  }

  // The folder a new file is made in, as far as the rules ask of it here:
  // no file of Windows keeps storage, so its place never matters.
  static bool mayCreate(OpenCheck& check) {
    FileIdentity folder;
    folder.type = FileIdentity::Type::directory;
    return check.mayCreateIn(folder);
  }

  static Handle openForReading(const std::wstring& name, bool& created, OpenCheck& check,
                               bool& again) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, kShareWithOthers, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return fromNative(file);
    if (GetLastError() != ERROR_FILE_NOT_FOUND || !mayCreate(check)) return kNoHandle;
    return createNew(name, Access::read, created, again);
  }

  // Judges what is there, held with no more than the right to read its
  // attributes, before opening it for writing; opens it only if it is still
  // the file judged.
  Handle openForWriting(const std::wstring& name, bool& created, OpenCheck& check, bool& again) {
    HANDLE held =
        CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareWithOthers | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND || !mayCreate(check)) return kNoHandle;
      return createNew(name, Access::write, created, again);
    }
    FileIdentity judged;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (identify(fromNative(held), judged) && check.mayOpen(judged, fromNative(held))) {
      file = CreateFileW(name.c_str(), GENERIC_WRITE, kShareWithOthers, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      again = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    FileIdentity opened;
    if (file != INVALID_HANDLE_VALUE &&
        (!identify(fromNative(file), opened) || opened.volume != judged.volume ||
         opened.fileNumber != judged.fileNumber)) {
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      again = true;
    }
    CloseHandle(held);
    return fromNative(file);
  }
};

// Trivially destructible (it holds nothing; Platform's destructor is
// protected, non-virtual and defaulted): the function-local static below has
// no destructor to run at exit, so it still works while the console streams,
// destroyed at process exit, write out through it.
static_assert(std::is_trivially_destructible_v<Win32Platform>);

}  // namespace

Platform& systemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace tidyline
