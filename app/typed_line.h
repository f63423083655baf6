// The names one typed line gives a run, read from the line once: the input's
// and its copy's, each as the platform's open is given it and as a message
// repeats it. On POSIX they are the bytes as typed; on Windows the line is
// decoded once (typed_line-win32.h).
#pragma once

#include <optional>
#include <string>

namespace tidyline {

class TypedLine {
 public:
  // Where a line came from, which tells how its bytes are read where they
  // are decoded (Windows): whether the line went on past the bytes read
  // (`cut`), and whether it was typed on a console rather than piped.
  struct Source {
    bool cut = false;
    bool typedOnConsole = false;
  };

  // `line` is the name as read from standard input, NUL-terminated.
  TypedLine(const char* line, Source source);

  // Whether the line names anything the system can be given: false for
  // bytes that are no text.
  bool readable() const { return readable_; }

  // The names to open.
  const char* inputName() const { return input_.c_str(); }
  const char* outputName() const { return output_.c_str(); }

  // The names as messages repeat them, and the code page the console must
  // be told they are in, when it must (a name beyond ASCII on Windows).
  const char* shownInput() const { return shownInput_.c_str(); }
  const char* shownOutput() const { return shownOutput_.c_str(); }
  std::optional<unsigned> shownCodePage() const { return shownCodePage_; }

 private:
  bool readable_ = true;
  std::string input_;
  std::string output_;
  std::string shownInput_;
  std::string shownOutput_;
  std::optional<unsigned> shownCodePage_;
};

}  // namespace tidyline
