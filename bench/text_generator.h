// Deterministic text for the benchmarks: printable lines of 40 to 80 bytes
// (or of `shortest` to `longest`). "mixed" ends them mostly with LF, some
// with CR LF, some with a lone CR and a few with FF; "lf" ends them all with
// LF, "crlf" all with CR LF. No 0x1A anywhere.
#pragma once

#include <cstdint>
#include <string>

namespace tidyline::bench {

enum class LineEnds { lf, mixed, crlf };

// Calls `emit(text)` with successive pieces of about 1 MiB until `size`
// bytes have been emitted in all.
template <typename Emit>
void generateText(LineEnds ends, std::uint64_t size, Emit emit, std::size_t shortest = 40,
                  std::size_t longest = 80) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string text;
  while (size != 0) {
    std::size_t length = shortest + next() % (longest - shortest + 1);
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + next() % 95);
    unsigned end = ends == LineEnds::mixed ? static_cast<unsigned>(next() % 100) : 0;
    text += ends == LineEnds::crlf ? "\r\n"
            : end < 70             ? "\n"
            : end < 85             ? "\r\n"
            : end < 97             ? "\r"
                                   : "\f";
    if (text.size() >= (1u << 20) || text.size() >= size) {
      if (text.size() > size) text.resize(static_cast<std::size_t>(size));
      emit(text);
      size -= text.size();
      text.clear();
    }
  }
}

}  // namespace tidyline::bench
