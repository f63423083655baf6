// What opening a named file may do, written once for every platform: which
// files are refused, which are emptied, and which are kept as they are.
#pragma once

#include <vector>

#include "textio/platform.h"

namespace tidyline {

// Opens `name` for reading, creating an empty file when it is missing.
// Refuses a directory. Returns kNoHandle on failure.
Handle openInput(Platform& platform, const char* name);

// Opens `name` for writing: creates it when missing; otherwise empties it,
// but only when it is a regular file, and only after every check passed.
// Refuses, touching nothing:
// - a file nobody may write to, unless this call made it;
// - the file open as `keepIntact` (unless that is kNoHandle), reached under
//   any name or through another view of the same files, and any file whose
//   bytes may be kept in it or it in them (see mayShareBytes);
// - the file that is the process's standard output;
// - a regular file that another handle holds locked for writing (another
//   run writing it); otherwise this handle holds the lock until it is
//   closed (see Platform::lockForWriting);
// - a directory, and any file the system can't describe.
// Returns kNoHandle on failure.
Handle openOutput(Platform& platform, const char* name, Handle keepIntact);

// Where a file's bytes are kept: the file itself, then what holds it, layer
// by layer down to a device of its own storage, as far as the system tells.
struct Storage {
  // How a layer holds the one before it.
  enum class Step {
    itself,   // the first layer: the file
    volume,   // the device whose file system holds the file
    whole,    // the device the partition before is a part of
    backing,  // the file the loop device before keeps its bytes in
  };
  struct Layer {
    Step step;
    FileIdentity file;
  };
  std::vector<Layer> layers;
  // False when the system could not tell what holds the last layer.
  bool complete = false;
};

// The storage of the file open as `handle`, described by `identity`.
Storage storageOf(Platform& platform, Handle handle, const FileIdentity& identity);

// Whether writing one of two files may change the bytes of the other: one
// holds the other (a loop device and its backing file, a file and the
// device of its file system, a partition and its device), or, where either
// is a block device, both sit on one device other than as two files of one
// file system or two partitions of one device, or the system could not tell
// what holds them.
bool mayShareBytes(const Storage& a, const Storage& b);

// Whether `a` and `b` are one device, under any device file's name, one
// FIFO under two names, or one regular file: the same file number on the same
// volume, or the same file number, size and modification time to the
// nanosecond on two volumes (an overlay or pass-through file system shows a
// file under its own volume with the number of the file below it; two
// distinct files agree in all three only by a rare coincidence, and that
// costs a refused output, never data).
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tidyline
