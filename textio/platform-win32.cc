// The platform on Windows.
#include <windows.h>

#include <cstring>
#include <string>

#include "textio/platform.h"

namespace tidyline {
namespace {

constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;
// An output that keeps appearing and vanishing between two opens is given up.
constexpr int kCreateAttempts = 16;

HANDLE toNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle fromNative(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kNoHandle;
  return reinterpret_cast<Handle>(handle);
}

// The length of `text` without an incomplete character at its end: a name cut
// at a byte limit may end in the first bytes of a multi-byte character.
std::size_t withoutCutCharacter(UINT codePage, const char* text, std::size_t length) {
  CPINFO info{};
  if (!GetCPInfo(codePage, &info) || info.MaxCharSize == 1) return length;
  auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (codePage == CP_UTF8) {
    std::size_t lead = length;
    while (lead > 0 && length - lead < 4 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
    if (lead == 0) return length;
    --lead;
    unsigned char first = byte(lead);
    std::size_t size = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return length - lead < size ? lead : length;
  }
  // A double-byte code page: only a walk from the start tells lead bytes from
  // trail bytes.
  std::size_t i = 0;
  while (i < length) {
    if (!IsDBCSLeadByteEx(codePage, byte(i))) {
      ++i;
    } else if (i + 1 == length) {
      return i;
    } else {
      i += 2;
    }
  }
  return length;
}

// A file name as typed. A console delivers the typed line in its input code
// page, which the "A" calls would misread whenever it differs from the ANSI
// code page: such a name is decoded from the console's code page and opened
// with the "W" calls. A name that came through a pipe or a file is handed to
// the "A" calls as it is (who wrote it can't be known).
class TypedName {
 public:
  explicit TypedName(const char* typed) : typed_(typed) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
    UINT codePage = GetConsoleCP();
    if (codePage == 0 || codePage == GetACP()) return;
    wide_ = true;
    std::size_t length = withoutCutCharacter(codePage, typed, std::strlen(typed));
    int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, typed, static_cast<int>(length),
                                   nullptr, 0);
    if (size <= 0) {
      decoded_ = length == 0;  // an empty name is refused by the open itself
      return;
    }
    wideName_.resize(static_cast<std::size_t>(size));
    decoded_ = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, typed, static_cast<int>(length),
                                   wideName_.data(), size) == size;
  }

  HANDLE open(DWORD access, DWORD disposition) const {
    if (!decoded_) {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    if (wide_) {
      return CreateFileW(wideName_.c_str(), access, kShareWithOthers, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return CreateFileA(typed_, access, kShareWithOthers, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

 private:
  const char* typed_;
  bool wide_ = false;
  bool decoded_ = true;
  std::wstring wideName_;
};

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
  Handle openForReading(const char* name) override {
    // OPEN_ALWAYS never replaces an existing file.
    return fromNative(TypedName(name).open(GENERIC_READ, OPEN_ALWAYS));
  }

  Handle openForWriting(const char* typed, Handle keepIntact) override {
    // A file this call creates can be neither the input nor read-only, and
    // nothing it refuses may be left behind: create only what is missing.
    TypedName name(typed);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      HANDLE file = name.open(GENERIC_WRITE, OPEN_EXISTING);
      if (file != INVALID_HANDLE_VALUE) return fromNative(replaceExisting(file, keepIntact));
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return kNoHandle;
      file = name.open(GENERIC_WRITE, CREATE_NEW);
      if (file != INVALID_HANDLE_VALUE) return fromNative(file);
      DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return kNoHandle;
      // It appeared meanwhile: open it as an existing file.
    }
    return kNoHandle;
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
