// The streams' unit.
#pragma once

#include <cstddef>

namespace tidyline {

// What a stream reads or writes in one call on its handle, 512 bytes, as
// against the large block of a named disk file (kDiskBlockSize,
// textio/disk_block.h).
inline constexpr std::size_t kChunkSize = 512;

}  // namespace tidyline
