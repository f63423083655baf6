// The translations of the text streams and the pass's rule written as
// plainly as possible, for comparing the streams and the line-break routines
// against. They share no code with them.
#pragma once

#include <string>

namespace tidyline::testing {

// The text a reader delivers for a disk file or pipe holding `bytes`: each
// CR LF as LF, nothing from the first Ctrl-Z (0x1A) on.
inline std::string modelRead(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// The bytes a writer delivers for `text`: every LF as CR LF.
inline std::string modelWrite(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// The characters the pass puts out for the `text` it takes: CR and FF as LF.
inline std::string referencePass(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\f') c = '\n';
  }
  return text;
}

}  // namespace tidyline::testing
