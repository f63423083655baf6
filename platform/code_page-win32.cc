#include "platform/code_page-win32.h"

namespace tidyline {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The size of the UTF-8 character whose first byte is `lead`, or 0 when no
// character begins with it.
std::size_t utf8Size(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

Character characterAt(UINT codePage, const char* text, std::size_t at, std::size_t length) {
  auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (codePage == CP_UTF8) {
    std::size_t size = utf8Size(byte(at));
    if (size == 0) return {1, CharacterKind::invalid};
    std::size_t present = 1;
    while (present < size && at + present < length && isContinuation(byte(at + present))) ++present;
    return {present, present == size ? CharacterKind::complete : CharacterKind::cutShort};
  }
  if (!IsDBCSLeadByteEx(codePage, byte(at))) return {1, CharacterKind::complete};
  // A lead byte of a double-byte code page: a character only with a byte
  // that can follow it.
  if (at + 1 < length &&
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text + at, 2, nullptr, 0) > 0) {
    return {2, CharacterKind::complete};
  }
  return {1, CharacterKind::cutShort};
}

std::size_t withoutCutCharacter(UINT codePage, const char* text, std::size_t length) {
  // Only a walk from the start tells where characters begin (a trail byte of
  // a double-byte code page can look like a lead byte).
  std::size_t at = 0;
  while (at < length) {
    Character c = characterAt(codePage, text, at, length);
    if (c.kind == CharacterKind::cutShort && at + c.size == length) return at;
    at += c.size;
  }
  return length;
}

}  // namespace tidyline
