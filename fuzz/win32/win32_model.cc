/*
 * Answers a handful of Win32 text and file calls from iconv and two settings held here, the ANSI
 * code page and a test for which names exist. Text goes from a code page to UTF-16 through iconv,
 * and from UTF-16 to UTF-8 by hand. Both settings last for the life of the process, so a caller
 * that wants independent runs sets both before each one.
 */
#include <iconv.h>

#include <cstring>
#include <string>
#include <utility>

#include "windows.h"

namespace {

UINT ansiCodePage = 1252;
// Empty until set, and then no name exists.
std::function<bool(const std::wstring&)> existing;

const char* iconvName(UINT codePage) {
  switch (codePage) {
    case CP_UTF8:
      return "UTF-8";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    default:
      return nullptr;
  }
}

// `text` as UTF-16 units; false when a byte is no character.
bool toUtf16(UINT codePage, const char* text, std::size_t length, std::u16string& units) {
  // CP_ACP is resolved at each call, so a change of the ANSI code page takes effect at once.
  const char* name = iconvName(codePage == CP_ACP ? ansiCodePage : codePage);
  if (name == nullptr) return false;
  iconv_t convert = iconv_open("UTF-16LE", name);
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  // Too little room would make iconv return -1 too and pass for invalid text, hence four bytes for
  // each byte of input.
  std::string out(4 * length + 4, '\0');
  char* in = const_cast<char*>(text);
  std::size_t inLeft = length;
  char* at = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(convert, &in, &inLeft, &at, &outLeft);
  iconv_close(convert);
  // A double-byte character cut short at the end also fails here, so the whole text is refused,
  // not just its tail.
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  const std::size_t bytes = out.size() - outLeft;
  units.clear();
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                   static_cast<unsigned char>(out[i + 1]) << 8);
  }
  return true;
}

// U+20AC, for instance, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(char32_t c, std::string& text) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
  switch (codePage == CP_ACP ? ansiCodePage : codePage) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return 0;
  }
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* text, int length, wchar_t* wide,
                        int size) {
  // A length of -1, Win32's way to pass a terminated string, gives 0 here: callers must count.
  if (length <= 0) return 0;
  std::u16string units;
  if (!toUtf16(codePage, text, static_cast<std::size_t>(length), units)) return 0;
  const int count = static_cast<int>(units.size());
  // Size 0 asks for the length needed; a buffer too small gets nothing written. No terminator is
  // added or counted.
  if (size == 0) return count;
  if (size < count) return 0;
  for (int i = 0; i < count; ++i)
    wide[i] = static_cast<wchar_t>(units[static_cast<std::size_t>(i)]);
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const wchar_t* wide, int length, char* text,
                        int size, const char* /*defaultChar*/, BOOL* /*usedDefault*/) {
  if (codePage != CP_UTF8 || length <= 0) return 0;
  std::string out;
  for (int i = 0; i < length; ++i) {
    const char32_t unit = static_cast<char32_t>(wide[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // At the last unit this is 0, which is no low surrogate, so a trailing high one becomes
    // U+FFFD.
    const char32_t next = i + 1 < length ? static_cast<char32_t>(wide[i + 1]) : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, one four-byte character; the low half is
      // then skipped.
      appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(0xFFFD, out);
    } else {
      appendUtf8(unit, out);
    }
  }
  const int count = static_cast<int>(out.size());
  if (size == 0) return count;
  if (size < count) return 0;
  std::memcpy(text, out.data(), out.size());
  return count;
}

UINT GetACP() { return ansiCodePage; }

DWORD GetFileAttributesW(const wchar_t* name) {
  // The test for an empty function comes first because calling one throws.
  return existing && existing(name) ? FILE_ATTRIBUTE_NORMAL : INVALID_FILE_ATTRIBUTES;
}

namespace win32_model {

void setAnsiCodePage(UINT codePage) { ansiCodePage = codePage; }
void setExisting(std::function<bool(const std::wstring&)> exists) { existing = std::move(exists); }
bool knows(UINT codePage) { return iconvName(codePage) != nullptr; }

}  // namespace win32_model
