// Opening an output as the system's own open would, and knowing what it
// created: a file made here is made with O_EXCL, so that a file that appears
// meanwhile is never taken for a new one, and the symbolic links to a missing
// file are followed by hand under the system's rules for following them.
#pragma once

#include "platform/platform.h"

namespace tidyline::posix {

// Opens the file `name` leads to for writing, following links, without
// emptying it: creates it when missing (through a link to a missing file,
// the link's target), and sets `created` only when this call made it; with
// `check`, only in a folder it allows (EACCES otherwise), asked of the very
// folder the file is then made in. Never waits for a FIFO's reader: one with
// none fails. Returns the descriptor, or -1 with errno set.
int openOutputFile(const char* name, bool& created, CreationCheck* check);

}  // namespace tidyline::posix
