// Text streams over named files.
#pragma once

#include "textio/disk_block.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace tidyline {

// A TextReader over a named file. Constructed closed; destroying it while
// open closes it. A disk file is read through a large block of at most
// `diskBlockSize` bytes (textio/disk_block.h).
class TextFileReader : public TextReader {
 public:
  explicit TextFileReader(Platform& platform = systemPlatform(), std::size_t chunkSize = kChunkSize,
                          std::size_t diskBlockSize = kDiskBlockSize);
  ~TextFileReader();

  // Opens `name` for reading, creating an empty file when it is missing.
  // Sets fail, and stays closed, when already open or the system refuses
  // (missing directory, no access, a directory's name, an invalid name).
  // Leaves the flags as they were on success.
  void open(const char* name);

  // As open(name), but a missing file is created only when the output
  // `outputName` would be opened then (with nothing to keep intact): a run
  // whose output is refused leaves no new input. Then outputRefused() tells
  // that it was the output that failed the open.
  void open(const char* name, const char* outputName);

  // Whether the last open failed because its output would be refused; false
  // after any other open.
  bool outputRefused() const { return outputRefused_; }

  // Releases the file. Success clears the flags (textio/stream_state.h);
  // adds fail when the system reports a failure or the stream was not open.
  void close();

  bool isOpen() const;

 private:
  friend class TextFileWriter;

  std::size_t diskBlockSize_;
  bool outputRefused_ = false;
};

// A TextWriter over a named file. Constructed closed; destroying it while
// open closes it. A disk file is written through a large block of at most
// `diskBlockSize` bytes (textio/disk_block.h).
class TextFileWriter : public TextWriter {
 public:
  explicit TextFileWriter(Platform& platform = systemPlatform(), std::size_t chunkSize = kChunkSize,
                          std::size_t diskBlockSize = kDiskBlockSize);
  ~TextFileWriter();

  // Opens `name` for writing: creates it when missing, empties it when it
  // exists. Sets fail, and stays closed, when already open or the system
  // refuses (a directory's name, no access, ...).
  void open(const char* name);

  // As open(name), but also fails, leaving the file untouched, when `name`
  // reaches the file that `keepIntact` has open (through a link or any
  // other path).
  void open(const char* name, const TextFileReader& keepIntact);

  // Writes out the put area, then releases the file (even when writing out
  // failed). Success clears the flags (textio/stream_state.h); adds fail
  // when either step failed or the stream was not open.
  void close();

  bool isOpen() const;

 private:
  void openExcept(const char* name, Handle keepIntact);

  std::size_t diskBlockSize_;
};

}  // namespace tidyline
