#include "app/output_name.h"
#include "app/typed_line.h"

namespace tidyline {

// A name is handed to the system exactly as typed, wherever it came from.
TypedLine::TypedLine(const char* line, Source /*source*/)
    : input_(line), output_(makeOutputName(line)), shownInput_(input_), shownOutput_(output_) {}

}  // namespace tidyline
