// Prints the size of the largest block tidyline reads and writes named disk
// files in, in bytes, as this build has it: bench/run copies with `dd` in
// blocks of that size beside tidyline.
#include <cstdio>

#include "textio/disk_block.h"

int main() {
  std::printf("%zu\n", tidyline::kDiskBlockSize);
  return 0;
}
