// The operating-system calls under the text streams, behind one small seam so
// that tests can put a scripted fake under the streams. Every implementation
// holds system calls only: what to refuse, empty or keep when a named file is
// opened is decided once, above the seam (platform/open_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace tidyline {

// An open file or standard stream as the operating system knows it.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// What is behind a handle. Reading treats them differently at a CR that ends
// a chunk and at a Ctrl-Z.
enum class DeviceKind { disk, pipe, character };

enum class Access { read, write };

// The byte a run writing a file locks (Platform::lockForWriting): far past
// the end of any file (the second last a file offset can name), so that the
// lock never meets the locks other programs take on the data, and covers no
// data where the system enforces locks on reads and writes (Windows).
inline constexpr std::uint64_t kWriteLockByte = std::numeric_limits<std::int64_t>::max() - 1;

// What locking a file for writing came to (Platform::lockForWriting).
enum class WriteLock {
  taken,
  heldElsewhere,  // another handle, of this process or another, holds it
  unavailable,    // the system keeps no such locks for this file
};

// What the system tells of an open file: enough to decide whether two
// handles reach one file, and whether the file may be replaced.
struct FileIdentity {
  enum class Type { regular, directory, blockDevice, characterDevice, fifo, other };
  Type type = Type::other;
  // For a block or character device: which device it stands for (major and
  // minor numbers). Two device files of one device reach the same device.
  std::uint64_t device = 0;
  // The file system (device number, volume serial) and the file's number
  // on it (inode number, file index).
  std::uint64_t volume = 0;
  std::uint64_t fileNumber = 0;
  std::uint64_t size = 0;
  // The last modification, as seconds and nanoseconds of some epoch.
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  // Nobody may write to it (no write permission bit at all, or the
  // read-only attribute).
  bool readOnly = false;
};

// What is asked of an open before it acts on a file: it creates a file, or
// opens one that is there for writing, only where this allows. A check that
// allows nothing judges a name without touching what it leads to.
class OpenCheck {
 public:
  // Whether a file may be created in the folder `folder` describes.
  virtual bool mayCreateIn(const FileIdentity& folder) = 0;
  // Whether the file `existing` describes may be opened for writing. `held`
  // is open on that very file for no more than reading (on some systems,
  // not even that): enough to describe it and to ask who else holds it.
  virtual bool mayOpen(const FileIdentity& existing, Handle held) = 0;

 protected:
  ~OpenCheck() = default;
};

// Whether another open of a file, of this process or another, holds it.
enum class OtherOpens { none, some, unknown };

class Storage;

class Platform {
 public:
  // Opens the file `name` leads to, following links, with `access`. When no
  // file is there, creates an empty one (readable and writable by everybody
  // the umask allows; through a link to a missing file, the link's target).
  // Never empties or replaces a file that exists. Others may read and write
  // the file meanwhile. Opening for writing never waits: a FIFO with no
  // reader fails. Sets `created` to true only when this very call is known
  // to have made the file; false when it opened what was there, or can't
  // tell. When `check` is given, a file is created only where it allows,
  // and, for writing, a file that is there is opened only when it allows,
  // asked of the very folder and file then acted on: the open fails
  // otherwise, having touched nothing. Returns kNoHandle on failure.
  virtual Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) = 0;
  Handle openFile(const char* name, Access access, bool& created) {
    return openFile(name, access, created, nullptr);
  }

  // What the system tells of the file open as `handle`. Unnamed pipes, and
  // whatever the system gives no type of the above, are Type::other. False
  // when the system can't tell.
  virtual bool identify(Handle handle, FileIdentity& identity) = 0;

  // Whether another open holds the file open as `handle`: with
  // Access::write, another open for writing; with Access::read, any other
  // open at all. Asked of a regular file open for reading; unknown where the
  // system can't tell.
  virtual OtherOpens otherOpens(Handle handle, Access access) = 0;

  // What the system tells of block devices and the files that keep their
  // bytes (platform/storage.h); nullptr on a system where no file can be
  // storage (no block or loop devices).
  virtual Storage* storage() = 0;

  // Marks the regular file open for writing as `handle` as being written
  // through it, until the handle is closed: the mark of another handle on
  // the same file, reached under any name, answers heldElsewhere. Never
  // waits. The mark is advisory and covers no byte of the file's data:
  // other programs read and write the file as before, and only another
  // such mark (or a lock a program takes on the whole file, to its last
  // possible byte) meets it.
  virtual WriteLock lockForWriting(Handle handle) = 0;

  // Empties the regular file open for writing as `handle`. False on failure.
  virtual bool makeEmpty(Handle handle) = 0;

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

  // Whether reading `handle` hands over what a user types on a console,
  // which a Windows console hands over as UTF-8 whatever its code page.
  virtual bool typedOnConsole(Handle handle) {
    static_cast<void>(handle);
    return false;
  }

  // Drops what the user has typed on the console `handle` reads and the
  // process hasn't read yet, the rest of a line begun included: the next
  // read hands over only what is typed from now on. Nothing elsewhere.
  virtual void dropTypedAhead(Handle handle) { static_cast<void>(handle); }

  // Whether `handle` shows text in a console window that is the process's
  // own: no other process shares the console (as the shell that started the
  // program would), so the window closes when the process ends.
  virtual bool ownsConsoleWindow(Handle handle) {
    static_cast<void>(handle);
    return false;
  }

  // The text written to `handle` from now on is in the code page numbered
  // `codePage`: where the platform shows text as characters (a Windows
  // console), it reads the bytes so. A file or a pipe gets the bytes as they
  // are.
  virtual void showTextIn(Handle handle, unsigned codePage) {
    static_cast<void>(handle);
    static_cast<void>(codePage);
  }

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
