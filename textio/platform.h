// The operating-system calls under the text streams, behind one small seam so
// that tests can put a scripted fake under the streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tidyline {

// An open file or standard stream as the operating system knows it.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// What is behind a handle. Reading treats them differently at a CR that ends
// a chunk and at a Ctrl-Z.
enum class DeviceKind { disk, pipe, character };

class Platform {
 public:
  // Opens `name` for reading; creates it empty (readable and writable by
  // everybody the umask allows) when missing. Others may read and write it
  // meanwhile. Fails for a directory. Returns kNoHandle on failure.
  virtual Handle openForReading(const char* name) = 0;

  // Opens `name` for writing; creates it when missing and empties an existing
  // regular file. Fails, without emptying anything, for a directory and when
  // `keepIntact` is an open handle and `name` reaches the same file.
  // Returns kNoHandle on failure.
  virtual Handle openForWriting(const char* name, Handle keepIntact) = 0;

  // Reads up to `size` bytes. Returns the count read, 0 at the end of input
  // (a broken pipe included), or -1 on an error.
  virtual std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) = 0;

  // Writes up to `size` bytes. Returns the count delivered, which may be
  // short, or -1 on an error.
  virtual std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) = 0;

  // Moves the file position back by one byte. False on failure.
  virtual bool stepBack(Handle handle) = 0;

  // Releases the handle. False when the system reports a failure; the handle
  // is released all the same.
  virtual bool close(Handle handle) = 0;

  virtual DeviceKind classify(Handle handle) = 0;

  // The block of `size` bytes for a stream on `handle` (kNoHandle before a
  // file is opened); nullptr when memory is short.
  virtual std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) {
    static_cast<void>(handle);
    return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
  }

  virtual Handle standardInput() = 0;
  virtual Handle standardOutput() = 0;

 protected:
  // The platform outlives every stream; nobody deletes one through this type.
  ~Platform() = default;
};

// The real operating system. Usable from static initialisers and destructors.
Platform& systemPlatform();

}  // namespace tidyline
