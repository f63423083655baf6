#include "textio/open_rules.h"

namespace tidyline {
namespace {

// Whether the file open as `other` is the one `identity` describes. An
// `other` that can't be described counts as the same when `unknownIsSame`.
bool reaches(Platform& platform, const FileIdentity& identity, Handle other, bool unknownIsSame) {
  if (other == kNoHandle) return false;
  FileIdentity otherIdentity;
  if (!platform.identify(other, otherIdentity)) return unknownIsSame;
  return isSameFile(identity, otherIdentity);
}

Handle refuse(Platform& platform, Handle handle) {
  platform.close(handle);
  return kNoHandle;
}

}  // namespace

bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.type == FileIdentity::Type::blockDevice && b.type == FileIdentity::Type::blockDevice) {
    return a.device == b.device;
  }
  if (a.type != FileIdentity::Type::regular || b.type != FileIdentity::Type::regular) return false;
  if (a.fileNumber != b.fileNumber) return false;
  if (a.volume == b.volume) return true;
  return a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

Handle openInput(Platform& platform, const char* name) {
  bool created = false;
  Handle handle = platform.openFile(name, Access::read, created);
  if (handle == kNoHandle) return kNoHandle;
  FileIdentity identity;
  // Some systems open a directory for reading; it is no text file.
  if (!platform.identify(handle, identity) || identity.type == FileIdentity::Type::directory) {
    return refuse(platform, handle);
  }
  return handle;
}

Handle openOutput(Platform& platform, const char* name, Handle keepIntact) {
  bool created = false;
  Handle handle = platform.openFile(name, Access::write, created);
  if (handle == kNoHandle) return kNoHandle;
  // A file this call made is new: it is neither the input nor standard
  // output, it is empty, and its permissions are the umask's doing.
  if (created) return handle;
  FileIdentity identity;
  if (!platform.identify(handle, identity)) return refuse(platform, handle);
  // A read-only file can't be replaced, whoever asks (root included).
  bool ok = identity.type != FileIdentity::Type::directory && !identity.readOnly &&
            !reaches(platform, identity, keepIntact, true) &&
            // A closed standard output is no file to protect.
            !reaches(platform, identity, platform.standardOutput(), false);
  // Empty it only where a plain open for writing would: a regular file.
  if (ok && identity.type == FileIdentity::Type::regular) ok = platform.empty(handle);
  return ok ? handle : refuse(platform, handle);
}

}  // namespace tidyline
