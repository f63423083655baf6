// Writes a deterministic text file for the benchmarks: printable lines of 40
// to 80 bytes. "mixed" ends them mostly with LF, some with CR LF, some with a
// lone CR and a few with FF; "lf" ends them all with LF. No 0x1A anywhere.
//
// Usage: make_input mixed|lf SIZE_IN_BYTES OUTPUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "mixed") != 0 && std::strcmp(argv[1], "lf") != 0)) {
    std::fprintf(stderr, "usage: make_input mixed|lf SIZE OUTPUT\n");
    return 2;
  }
  const bool mixed = std::strcmp(argv[1], "mixed") == 0;
  unsigned long long left = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string text;
  while (left != 0) {
    std::size_t length = 40 + next() % 41;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + next() % 95);
    unsigned end = mixed ? static_cast<unsigned>(next() % 100) : 0;
    text += end < 70 ? "\n" : end < 85 ? "\r\n" : end < 97 ? "\r" : "\f";
    if (text.size() >= (1u << 20) || text.size() >= left) {
      std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(text.size(), left));
      if (std::fwrite(text.data(), 1, n, out) != n) return 1;
      left -= n;
      text.clear();
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
