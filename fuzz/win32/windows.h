// The few Win32 calls that reading a typed line makes (app/typed_line-win32.cc,
// platform/code_page-win32.cc), for building that code on Linux under the
// fuzzer. Wide strings hold UTF-16 units, as on Windows; the code pages are
// glibc's iconv tables, which leave a few bytes undefined that Windows maps
// (1252's 81, 8D, 8F, 90, 9D): those read as no character here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using UINT = unsigned;
using DWORD = std::uint32_t;
using BOOL = int;
using BYTE = unsigned char;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
// With MB_ERR_INVALID_CHARS only: bytes that are no character fail the call.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, wchar_t* wide,
                        int size);
// To UTF-8 only; a UTF-16 unit of no pair becomes U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int length, char* text,
                        int size, const char* defaultChar, BOOL* usedDefault);
UINT GetACP();
DWORD GetFileAttributesW(const wchar_t* name);

namespace win32_model {

// The ANSI code page GetACP() answers, and which names GetFileAttributesW
// finds as files.
void setAnsiCodePage(UINT codePage);
void setExisting(std::function<bool(const std::wstring&)> exists);

// Whether the model reads `codePage` at all.
bool knows(UINT codePage);

}  // namespace win32_model
