/*
 * Opens and closes named files for the text streams, whose reading and writing happen in the base
 * classes. An open gets a handle under the platform's open rules and attaches it to the buffer,
 * which then tells whether the stream is open. A close resets the stream's state and releases the
 * handle, and only full success clears the flags.
 */
#include "textio/text_file.h"

#include "platform/open_rules.h"

namespace tidyline {

TextFileReader::TextFileReader(Platform& platform, std::size_t chunkSize, std::size_t diskBlockSize)
    : TextReader(kNoHandle, nullptr, platform, chunkSize), diskBlockSize_(diskBlockSize) {}

TextFileReader::~TextFileReader() {
  if (isOpen()) close();
}

bool TextFileReader::isOpen() const { return buffer().hasHandle(); }

void TextFileReader::open(const char* name) { open(name, nullptr); }

void TextFileReader::open(const char* name, const char* outputName) {
  // Reset before any return, so an open refused because the reader is already open doesn't report
  // an earlier output refusal.
  outputRefused_ = false;
  if (isOpen()) {
    // The file already open stays attached, and reading it can go on after clear().
    addFlags(kFail);
    return;
  }
  Handle handle = openInput(buffer().platform(), name, outputName, &outputRefused_);
  if (handle == kNoHandle) {
    addFlags(kFail);
    return;
  }
  buffer().attachFile(handle, Access::read, diskBlockSize_);
}

void TextFileReader::close() {
  if (!isOpen()) {
    addFlags(kFail);
    return;
  }
  resetInput();
  if (buffer().release()) {
    clear();
  } else {
    addFlags(kFail);
  }
}

TextFileWriter::TextFileWriter(Platform& platform, std::size_t chunkSize, std::size_t diskBlockSize)
    : TextWriter(kNoHandle, platform, chunkSize), diskBlockSize_(diskBlockSize) {}

TextFileWriter::~TextFileWriter() {
  // The outcome is lost with the object: a caller that must know whether everything was written
  // calls close() itself.
  if (isOpen()) close();
}

bool TextFileWriter::isOpen() const { return buffer().hasHandle(); }

void TextFileWriter::open(const char* name) { openExcept(name, kNoHandle); }

void TextFileWriter::open(const char* name, const TextFileReader& keepIntact) {
  // A reader that is not open gives kNoHandle, which makes this the same as open(name).
  openExcept(name, keepIntact.buffer().handle());
}

void TextFileWriter::openExcept(const char* name, Handle keepIntact) {
  if (isOpen()) {
    addFlags(kFail);
    return;
  }
  Handle handle = openOutput(buffer().platform(), name, keepIntact);
  if (handle == kNoHandle) {
    addFlags(kFail);
    return;
  }
  buffer().attachFile(handle, Access::write, diskBlockSize_);
}

void TextFileWriter::close() {
  if (!isOpen()) {
    addFlags(kFail);
    return;
  }
  // False with bad set, even when nothing is left in the put area: a writer
  // that has lost characters closes with no success.
  bool written = writeOut();
  // A byte the disk file's block can't deliver is lost as surely as one the
  // put area can't.
  if (!buffer().writeOutFile()) {
    addFlags(kBad | kFail);
    written = false;
  }
  resetOutput();
  // Released whatever the writes gave, and kept apart from the test below, where a failed write
  // would skip the call.
  bool released = buffer().release();
  if (written && released) {
    // This also drops a fail left by a refused second open, since the file itself was written
    // whole.
    clear();
  } else {
    addFlags(kFail);
  }
}

}  // namespace tidyline
