// The in-memory platform under the fault decorator, as one object, for the
// tests that set up files and faults together: the files are set up through
// it, and its calls pass the faults on their way to the files.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/faulty_platform.h"
#include "platform/testing/memory_platform.h"

namespace tidyline::testing {

class FakePlatform : public FaultyPlatform {
 public:
  // The decorator holds on to the files, which are made before any call.
  FakePlatform() : FaultyPlatform(files_) {}

  void addFile(const std::string& name, std::string content, DeviceKind kind = DeviceKind::disk) {
    files_.addFile(name, std::move(content), kind);
  }
  void addDirectory(const std::string& name) { files_.addDirectory(name); }
  void addLink(const std::string& name, const std::string& target) { files_.addLink(name, target); }
  void addView(const std::string& name, const std::string& target) { files_.addView(name, target); }
  void setReadOnly(const std::string& name) { files_.setReadOnly(name); }
  bool exists(const std::string& name) const { return files_.exists(name); }
  const std::string& contentOf(const std::string& name) const { return files_.contentOf(name); }
  Handle openStream(std::string content, DeviceKind kind) {
    return files_.openStream(std::move(content), kind);
  }
  const std::string& writtenTo(Handle handle) const { return files_.writtenTo(handle); }
  int openFiles() const { return files_.openFiles(); }

 private:
  MemoryPlatform files_;

 public:
  // The files' own settings (platform/testing/memory_platform.h).
  Handle& standardInputHandle = files_.standardInputHandle;
  Handle& standardOutputHandle = files_.standardOutputHandle;
  std::set<Handle>& consoleInputs = files_.consoleInputs;
  std::map<Handle, std::string>& typedLater = files_.typedLater;
  std::set<Handle>& ownConsoleWindows = files_.ownConsoleWindows;
  std::map<Handle, std::vector<std::pair<std::size_t, unsigned>>>& shownCodePages =
      files_.shownCodePages;
  bool& reuseHandles = files_.reuseHandles;
};

}  // namespace tidyline::testing
