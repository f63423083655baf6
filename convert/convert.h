// The line-break conversion pass.
#pragma once

#include "linebreaks/line_breaks.h"
#include "textio/text_file.h"

namespace tidyline {

// Copies `in` to `out` character by character up to the end of `in`, turning
// every CR and FF into LF. Between two disk files, what their blocks hold
// goes in one pass over the bytes as the files hold them (lineBreaksToCrLf()),
// with the same result. Both streams are open and clear on entry. Ends on
// in.eof(), or as soon as `out` has failed for good (bad set: a write-out
// failed on its retry too, or its buffer could not be had); then nothing
// more is read. The states of the streams are left for the caller to read,
// and the last characters stay in out's put area until it is closed.
void convertLineBreaks(TextFileReader& in, TextFileWriter& out);

}  // namespace tidyline
