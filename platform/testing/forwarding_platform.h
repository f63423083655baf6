// A platform that passes every call to another: the base of the decorators
// (the fault decorator, the real platform moved into large files), which
// override only the calls they change.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/platform.h"

namespace tidyline::testing {

// Hands each overridden call, arguments and result unchanged, to one platform fixed at
// construction. A derived class overrides what it wants to alter and reaches the platform beneath
// through under(). Calls that platform makes on itself don't come back through the decorator, so
// an override sees only what is asked of the decorator.
class ForwardingPlatform : public Platform {
 public:
  // Only binds the reference and calls nothing on it: FakePlatform passes a member that is
  // constructed after this base.
  explicit ForwardingPlatform(Platform& under) : under_(under) {}
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;
  virtual ~ForwardingPlatform() = default;

  using Platform::openFile;
  Handle openFile(const char* name, Access access, bool& created, OpenCheck* check) override {
    return under_.openFile(name, access, created, check);
  }
  bool identify(Handle handle, FileIdentity& identity) override {
    return under_.identify(handle, identity);
  }
  OtherOpens otherOpens(Handle handle, Access access) override {
    return under_.otherOpens(handle, access);
  }
  // The caller gets the storage object of the platform beneath, so its questions then go there
  // directly and pass no override of a decorator.
  Storage* storage() override { return under_.storage(); }
  WriteLock lockForWriting(Handle handle) override { return under_.lockForWriting(handle); }
  bool makeEmpty(Handle handle) override { return under_.makeEmpty(handle); }
  std::ptrdiff_t read(Handle handle, char* buffer, std::size_t size) override {
    return under_.read(handle, buffer, size);
  }
  std::ptrdiff_t write(Handle handle, const char* data, std::size_t size) override {
    return under_.write(handle, data, size);
  }
  bool stepBack(Handle handle) override { return under_.stepBack(handle); }
  bool close(Handle handle) override { return under_.close(handle); }
  DeviceKind classify(Handle handle) override { return under_.classify(handle); }
  bool typedOnConsole(Handle handle) override { return under_.typedOnConsole(handle); }
  void dropTypedAhead(Handle handle) override { under_.dropTypedAhead(handle); }
  bool ownsConsoleWindow(Handle handle) override { return under_.ownsConsoleWindow(handle); }
  void showTextIn(Handle handle, unsigned codePage) override {
    under_.showTextIn(handle, codePage);
  }
  std::unique_ptr<char[]> allocateBlock(Handle handle, std::size_t size) override {
    return under_.allocateBlock(handle, size);
  }
  Handle standardInput() override { return under_.standardInput(); }
  Handle standardOutput() override { return under_.standardOutput(); }

 protected:
  Platform& under() { return under_; }

 private:
  // Not owned: the platform must outlive this object.
  Platform& under_;
};

}  // namespace tidyline::testing
