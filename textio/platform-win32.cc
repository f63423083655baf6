// The platform on Windows.
#include <windows.h>

#include "textio/platform.h"

namespace tidyline {
namespace {

constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE toNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle fromNative(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kNoHandle;
  return reinterpret_cast<Handle>(handle);
}

HANDLE openFile(const char* name, DWORD access, DWORD disposition) {
  return CreateFileA(name, access, kShareWithOthers, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Whether two open handles reach the same file; true when it can't be told.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  if (!GetFileInformationByHandle(a, &infoA) || !GetFileInformationByHandle(b, &infoB)) {
    return GetFileType(a) == FILE_TYPE_DISK;  // only files can be emptied
  }
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

class Win32Platform final : public Platform {
 public:
  Handle openForReading(const char* name) override {
    return fromNative(openFile(name, GENERIC_READ, OPEN_ALWAYS));
  }

  Handle openForWriting(const char* name, Handle keepIntact) override {
    // Windows refuses to replace a read-only file; say so here too, for file
    // systems (and Wine run as root) that would let it through.
    DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      return kNoHandle;
    }
    if (keepIntact == kNoHandle) return fromNative(openFile(name, GENERIC_WRITE, CREATE_ALWAYS));
    // Open without emptying: the file may turn out to be the input under
    // another name, and then it must not be touched.
    HANDLE file = openFile(name, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return kNoHandle;
    bool ok = !sameFile(file, toNative(keepIntact));
    // Empty it only where CREATE_ALWAYS would have: a disk file.
    if (ok && GetFileType(file) == FILE_TYPE_DISK) ok = SetEndOfFile(file) != 0;
    if (!ok) {
      CloseHandle(file);
      return kNoHandle;
    }
    return fromNative(file);
  }

  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (ReadFile(toNative(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return got;
    // The writer of a pipe has gone: that is the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    DWORD put = 0;
    if (!WriteFile(toNative(handle), data, static_cast<DWORD>(size), &put, nullptr)) return -1;
    return put;
  }

  bool stepBack(Handle handle) override {
    // INVALID_SET_FILE_POINTER is also a valid position: only the error code
    // tells, and SetFilePointer doesn't clear it on success.
    SetLastError(NO_ERROR);
    DWORD position = SetFilePointer(toNative(handle), -1, nullptr, FILE_CURRENT);
    return position != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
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
};

}  // namespace

Platform& systemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace tidyline
