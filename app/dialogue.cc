#include "app/dialogue.h"

#include <cstring>

#include "app/typed_line.h"
#include "convert/convert.h"
#include "textio/line_breaks.h"
#include "textio/text_file.h"

namespace tidyline {
namespace {

constexpr int kNameLimit = 61;  // 60 characters and the NUL
constexpr int kRestOfLineLimit = 1000;
constexpr const char* kOutputSuffix = " (tidyline).txt";

int report(TextWriter& console, const char* first, const char* name = "", const char* last = "") {
  console.write(first);
  console.write(name);
  console.write(last);
  return 1;
}

}  // namespace

bool isValidFileName(const char* name) { return std::strchr(name, '.') != nullptr; }

std::string makeOutputName(const char* name) {
  std::string output(name, std::strcspn(name, "."));
  output += kOutputSuffix;
  return output;
}

int runDialogue(TextReader& keyboard, TextWriter& console, Platform& files, TextFileReader& in,
                TextFileWriter& out) {
  console.write("This program replaces all \\r, \\f with \\n\n");
  console.write("Enter fileName: ");
  char fileName[kNameLimit];
  keyboard.get(fileName, kNameLimit, kLf);
  // The rest of the line is dropped; whether there was any tells whether the
  // name may end in a character cut short.
  char next = kLf;
  keyboard.get(next);
  if (next != kLf) keyboard.ignore(kRestOfLineLimit - 1, kLf);
  const bool cut = next != kLf && std::strlen(fileName) == kNameLimit - 1;

  if (!isValidFileName(fileName)) return report(console, "*** Invalid file name! ***");

  const TypedLine line(fileName, {cut, files.typedOnConsole(files.standardInput())});
  if (const auto codePage = line.shownCodePage()) console.showTextIn(*codePage);
  if (line.readable()) in.open(line.inputName());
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

}  // namespace tidyline
