// The names one typed line gives a run, read from the line once: the input's
// and its copy's, each as the platform's open is given it and as a message
// repeats it. On POSIX they are the bytes as typed; on Windows the line is
// decoded once (typed_line-win32.h).
#pragma once

#include <string>

#include "textio/platform.h"
#include "textio/text_writer.h"

namespace tidyline {

class TypedLine {
 public:
  // `line` is the name as read from `files`' standard input, NUL-terminated;
  // `cut` tells whether the line went on past it. `console`, which the
  // messages that repeat the names go to, is told the code page they are
  // in.
  TypedLine(const char* line, bool cut, Platform& files, TextWriter& console);

  // Whether the line names anything the system can be given: false for
  // bytes that are no text.
  bool readable() const { return readable_; }

  // The names to open.
  const char* inputName() const { return input_.c_str(); }
  const char* outputName() const { return output_.c_str(); }

  // The names as messages repeat them.
  const char* shownInput() const { return shownInput_.c_str(); }
  const char* shownOutput() const { return shownOutput_.c_str(); }

 private:
  bool readable_ = true;
  std::string input_;
  std::string output_;
  std::string shownInput_;
  std::string shownOutput_;
};

}  // namespace tidyline
