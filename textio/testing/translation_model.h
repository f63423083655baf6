// The translations of the text streams written as plainly as possible, for
// comparing the streams against. They share no code with them.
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

}  // namespace tidyline::testing
