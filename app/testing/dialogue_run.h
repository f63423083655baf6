// One run of the dialogue in-process, over a fake platform.
#pragma once

#include <cstddef>
#include <string>

#include "app/dialogue.h"
#include "app/testing/messages.h"
#include "textio/testing/fake_platform.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace tidyline::testing {

struct DialogueRun {
  int status;
  std::string screen;  // everything written to standard output
};

// Types `typed` on standard input (a pipe) and runs the dialogue to its end,
// console streams included, with disk files through blocks of at most
// `diskBlockSize` bytes.
inline DialogueRun runDialogueWith(FakePlatform& platform, const std::string& typed,
                                   std::size_t diskBlockSize = kDiskBlockSize) {
  Handle keys = platform.openStream(typed, DeviceKind::pipe);
  platform.standardInputHandle = keys;
  Handle screen = platform.openStream("", DeviceKind::pipe);
  int status = 0;
  {
    TextWriter console(screen, platform);
    TextReader keyboard(keys, &console, platform);
    status = runDialogue(keyboard, console, platform, diskBlockSize);
  }
  return {status, platform.writtenTo(screen)};
}

}  // namespace tidyline::testing
