// How tests print the stream layer's values in their messages.
#pragma once

#include <ostream>

#include "textio/instruction_set.h"
#include "textio/platform.h"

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

// A row of the instruction sets' table, by its name.
inline void PrintTo(const InstructionSet* set, std::ostream* out) { *out << set->name; }

}  // namespace tidyline
