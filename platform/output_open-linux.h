// Opening a named file as the system's own open would, acting only on what
// was checked: the folder of the name's last part is held open, links at the
// end are followed by hand under the system's rules for following them, a
// file made here is made with O_EXCL (so one that appears meanwhile is never
// taken for a new one), and a file that is there is judged before it is
// opened for writing.
#pragma once

#include "platform/platform.h"

namespace tidyline::posix {

// Opens the file `name` leads to for writing, following links, without
// emptying it: creates it when missing (through a link to a missing file,
// the link's target), and sets `created` only when this call made it. With
// `check`, a file is made only in a folder it allows, and a file that is
// there opened only when it allows it (EACCES otherwise), each asked of the
// very folder or file then acted on. What the system would refuse (no write
// permission, another user's file in a shared sticky folder) is refused
// before `check` is asked. Never waits for a FIFO's reader: one with none
// fails. Returns the descriptor, or -1 with errno set.
int openOutputFile(const char* name, bool& created, OpenCheck* check);

// Opens `name` for reading; when it is missing, creates it empty (with
// `check`, only where it allows, in the folder it was shown). Returns the
// descriptor, or -1 with errno set.
int openInputFile(const char* name, OpenCheck* check);

}  // namespace tidyline::posix
