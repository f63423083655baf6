// One run of the dialogue in-process, over a fake platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "app/testing/messages.h"
#include "platform/testing/fake_platform.h"
#include "textio/disk_block.h"
#include "textio/text_file.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace tidyline::testing {

struct DialogueRun {
  int status;
  std::string screen;             // everything written to standard output
  std::vector<unsigned> shownIn;  // the code pages standard output was told, in turn
};

// What a run is given besides the typed line.
struct DialogueSetup {
  // The largest block a disk file is read and written through.
  std::size_t diskBlockSize = kDiskBlockSize;
  // Standard input is a console's rather than a pipe.
  bool typedOnConsole = false;
};

// Types `typed` on standard input (a pipe) and runs the dialogue to its end,
// console streams included.
inline DialogueRun runDialogueWith(FakePlatform& platform, const std::string& typed,
                                   const DialogueSetup& setup = {}) {
  Handle keys = platform.openStream(typed, DeviceKind::pipe);
  platform.standardInputHandle = keys;
  if (setup.typedOnConsole) platform.consoleInputs.insert(keys);
  Handle screen = platform.openStream("", DeviceKind::pipe);
  int status = 0;
  {
    TextWriter console(screen, platform);
    TextReader keyboard(keys, &console, platform);
    TextFileReader input(platform, kChunkSize, setup.diskBlockSize);
    TextFileWriter output(platform, kChunkSize, setup.diskBlockSize);
    status = runDialogue(keyboard, console, platform, input, output);
  }
  std::vector<unsigned> shownIn;
  for (const auto& [written, codePage] : platform.shownCodePages[screen])
    shownIn.push_back(codePage);
  return {status, platform.writtenTo(screen), shownIn};
}

}  // namespace tidyline::testing
