// Writes a benchmark input file (see text_generator.h).
//
// Usage: make_input mixed|lf SIZE_IN_BYTES OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_generator.h"

// Streams generated text to the output in pieces; exits with 2 on wrong arguments, 1 when the
// open, a write or the close fails.
int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "mixed") != 0 && std::strcmp(argv[1], "lf") != 0)) {
    std::fprintf(stderr, "usage: make_input mixed|lf SIZE OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  bool written = true;
  tidyline::bench::generateText(
      std::strcmp(argv[1], "mixed") == 0 ? tidyline::bench::LineEnds::mixed
                                         : tidyline::bench::LineEnds::lf,
      std::strtoull(argv[2], nullptr, 10), [&](const std::string& text) {
        // After one short write, && skips the later ones.
        written = written && std::fwrite(text.data(), 1, text.size(), out) == text.size();
      });
  // Closing flushes the buffer, so it can fail too; it comes first to run even after a failed
  // write.
  return std::fclose(out) == 0 && written ? 0 : 1;
}
