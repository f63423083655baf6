// How tests print the platform's values in their messages.
#pragma once

#include <ostream>

#include "platform/platform.h"

namespace tidyline {

// By name, for GoogleTest's messages and for descriptions of test cases.
inline std::ostream& operator<<(std::ostream& out, DeviceKind kind) {
  switch (kind) {
    case DeviceKind::disk:
      return out << "disk";
    case DeviceKind::pipe:
      return out << "pipe";
    case DeviceKind::character:
      return out << "character device";
  }
  return out << "DeviceKind " << static_cast<int>(kind);
}

}  // namespace tidyline
