/*
 * Derives the copy's name from text alone, blind to folders.
 */
#include "app/output_name.h"

#include <cstring>

namespace tidyline {

std::string makeOutputName(const char* name) {
  // With no '.', strcspn gives the full length.
  std::string output(name, std::strcspn(name, "."));
  output += " (tidyline).txt";
  return output;
}

}  // namespace tidyline
