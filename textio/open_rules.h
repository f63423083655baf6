// What opening a named file may do, written once for every platform: which
// files are refused, which are emptied, and which are kept as they are.
#pragma once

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
//   any name or through another view of the same files;
// - the file that is the process's standard output;
// - a directory, and any file the system can't describe.
// Returns kNoHandle on failure.
Handle openOutput(Platform& platform, const char* name, Handle keepIntact);

// Whether `a` and `b` are one block device, under any device file's name, or
// one regular file: the same file number on the same
// volume, or the same file number, size and modification time to the
// nanosecond on two volumes (an overlay or pass-through file system shows a
// file under its own volume with the number of the file below it; two
// distinct files agree in all three only by a rare coincidence, and that
// costs a refused output, never data).
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tidyline
