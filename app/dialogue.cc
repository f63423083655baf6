#include "app/dialogue.h"

#include <cstring>
#include <string_view>

#include "app/typed_line.h"
#include "convert/convert.h"
#include "linebreaks/line_breaks.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

constexpr int kNameLimit = 61;  // 60 characters and the NUL
constexpr int kRestOfLineLimit = 1000;
constexpr char kNotTaken = '\x01';

int report(TextWriter& console, const char* first, const char* name = "", const char* last = "") {
  console.write(first);
  console.write(name);
  console.write(last);
  return 1;
}

// Drops the rest of a typed line, as ignore(kRestOfLineLimit - 1, kLf) would
// (the character before it was taken already), and tells whether a NUL was
// among the characters dropped.
bool dropRestOfLine(TextReader& keyboard) {
  bool nul = false;
  char c = 0;
  for (int left = kRestOfLineLimit - 1; left > 0 && keyboard.get(c) && c != kLf; --left) {
    nul = nul || c == '\0';
  }
  return nul;
}

}  // namespace

bool isValidFileName(const char* name) { return std::strchr(name, '.') != nullptr; }

namespace {

int converse(TextReader& keyboard, TextWriter& console, Platform& files, TextFileReader& in,
             TextFileWriter& out) {
  console.write("This program replaces all \\r, \\f with \\n\n");
  console.write("Enter fileName: ");
  char fileName[kNameLimit];
  // A NUL can be typed too: with the rest of the buffer never NUL, the last
  // NUL in it is the one that ends what was taken.
  std::memset(fileName, kNotTaken, sizeof fileName);
  keyboard.get(fileName, kNameLimit, kLf);
  const std::string_view buffer(fileName, sizeof fileName);
  const std::string_view typed = buffer.substr(0, buffer.rfind('\0'));
  // The rest of the line is dropped; whether there was any tells whether the
  // name may end in a character cut short.
  char next = kLf;
  keyboard.get(next);
  const bool nulInRest = next == '\0' || (next != kLf && dropRestOfLine(keyboard));
  const bool cut = next != kLf && typed.size() == kNameLimit - 1;

  if (!isValidFileName(fileName)) return report(console, "*** Invalid file name! ***");
  // No file name, and no typed text, holds a NUL: a line that holds one
  // anywhere (a UTF-16 line, whatever its first bytes) names no file, not
  // even the one its text before the NUL would name.
  if (typed.size() != std::strlen(fileName) || nulInRest) {
    return report(console, "*** Couldn't open ", fileName, " ***");
  }

  const TypedLine line(fileName, {cut, files.typedOnConsole(files.standardInput())});
  if (const auto codePage = line.shownCodePage()) console.showTextIn(*codePage);
  // A missing input is made only when its copy can be: a refused run leaves
  // nothing new.
  if (line.readable()) in.open(line.inputName(), line.outputName());
  if (line.readable() && in.fail() && in.outputRefused()) {
    in.clear();
    return report(console, "*** Couldn't open ", line.shownOutput(), " ***");
  }
  if (!line.readable() || in.fail())
    return report(console, "*** Couldn't open ", line.shownInput(), " ***");

  // The output must never be the input under another name: opening it would
  // empty the input.
  out.open(line.outputName(), in);
  if (out.fail()) {
    in.close();
    in.clear();
    return report(console, "*** Couldn't open ", line.shownOutput(), " ***");
  }

  convertLineBreaks(in, out);

  bool readFailed = in.bad();
  in.close();
  in.clear();
  out.close();
  bool writeFailed = out.fail();
  out.clear();

  if (readFailed) return report(console, "*** Couldn't read ", line.shownInput(), " ***");
  if (writeFailed) return report(console, "*** Couldn't write ", line.shownOutput(), " ***");
  console.write("Done! Formatted file written to: ");
  console.write(line.shownOutput());
  return 0;
}

// A console window that is the program's own (started from Explorer) closes
// with it: it stays, after the last message, until the user presses Enter or
// the keyboard ends. Only when the keyboard is that console and can be read.
void holdOwnWindow(TextReader& keyboard, TextWriter& console, Platform& files) {
  if (!files.ownsConsoleWindow(files.standardOutput()) ||
      !files.typedOnConsole(files.standardInput()) || keyboard.bad())
    return;
  // A Ctrl-Z that ended the name ended only that line of the console.
  keyboard.clear();
  // Only what is typed once it asks ends the wait: an Enter typed with the
  // name, or during the conversion, would close the window before the
  // message could be read.
  keyboard.dropTypedAhead();
  console.write("\nPress Enter to close this window.");
  console.flush();
  char typed = 0;
  while (keyboard.get(typed) && typed != kLf) {
  }
}

}  // namespace

int runDialogue(TextReader& keyboard, TextWriter& console, Platform& files, TextFileReader& input,
                TextFileWriter& output) {
  const int status = converse(keyboard, console, files, input, output);
  holdOwnWindow(keyboard, console, files);
  return status;
}

}  // namespace tidyline
