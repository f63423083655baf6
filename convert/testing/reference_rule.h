// The byte rule of the conversion written as plainly as possible, for
// comparing against the streams and the pass. It shares no code with them.
#pragma once

#include <string>

#include "linebreaks/testing/translation_model.h"

namespace tidyline::testing {

// The bytes tidyline must write for a file holding `input`, read, passed and
// written: nothing from the first 0x1A on; CR LF, a lone CR, a lone LF and
// FF each become CR LF; every other byte stays.
inline std::string referenceConversion(const std::string& input) {
  return modelWrite(referencePass(modelRead(input)));
}

}  // namespace tidyline::testing
