// What opening a named file may do, written once for every platform: which
// files are refused, which are emptied, and which are kept as they are.
#pragma once

#include "platform/platform.h"

namespace tidyline {

// Opens `name` for reading, creating an empty file when it is missing.
// Refuses a directory. Returns kNoHandle on failure. With `outputName`, a
// missing file is created only when the output of that name would be opened
// then (judged as openOutput judges it, touching nothing); when it would
// not, nothing is created and `*outputRefused`, if given, is set.
Handle openInput(Platform& platform, const char* name, const char* outputName = nullptr,
                 bool* outputRefused = nullptr);

// Opens `name` for writing: creates it when missing; otherwise empties it,
// but only when it is a regular file, and only after every check passed.
// Nothing is created, opened for writing or emptied before every check that
// could refuse it, and the checks are asked of the very folder and file the
// open then acts on. Refuses, touching nothing:
// - storage: a block device, or a file a loop device keeps its bytes in (or
//   one the system can't tell is none, of those another open holds);
// - when the file open as `keepIntact` (unless kNoHandle) is storage that
//   may change (a block device, or a file another open holds for writing
//   that a loop device may keep its bytes in): any place whose file system
//   the system can't trace down to devices that are not that storage, or
//   whose storage is held by what can't be seen;
// - the file open as `keepIntact`, under any name or through another view;
// - a file nobody may write to, unless this call made it;
// - the file that is the process's standard output, and any file when
//   standard output is a file the system can't describe;
// - a regular file that another handle holds locked for writing (another
//   run writing it); otherwise this handle holds the lock until it is
//   closed (see Platform::lockForWriting);
// - a directory, and any file the system can't describe.
// Returns kNoHandle on failure.
Handle openOutput(Platform& platform, const char* name, Handle keepIntact);

// Whether `a` and `b` are one device, under any device file's name, one
// FIFO under two names, or one regular file: the same file number on the same
// volume, or the same file number, size and modification time to the
// nanosecond on two volumes (an overlay or pass-through file system shows a
// file under its own volume with the number of the file below it; two
// distinct files agree in all three only by a rare coincidence, and that
// costs a refused output, never data).
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tidyline
