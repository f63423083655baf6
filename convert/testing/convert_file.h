// The pass from one named file to another over a platform, as the program
// makes it: the input opened, the output opened (never the input under
// another name), the pass, both closed. For the tests, the fuzzer and the
// benchmark.
#pragma once

#include <cstddef>

#include "convert/convert.h"
#include "platform/platform.h"
#include "textio/chunk_size.h"
#include "textio/text_file.h"

namespace tidyline::testing {

// How the streams stood.
struct ConvertedFile {
  // After the pass: the input read to its end (eof and fail set) with no
  // read failed (bad clear), and the output with nothing failed.
  bool readToTheEnd = false;
  bool outputFailed = false;
  // What the closes reported: fail set.
  bool inputCloseFailed = false;
  bool outputCloseFailed = false;

  bool clean() const {
    return readToTheEnd && !outputFailed && !inputCloseFailed && !outputCloseFailed;
  }
};

// `pass` is called with the open reader and writer: convertLineBreaks, or
// another way of making the pass.
template <typename Pass>
ConvertedFile convertFile(Platform& platform, const char* input, const char* output,
                          std::size_t chunkSize, Pass pass) {
  TextFileReader in(platform, chunkSize);
  TextFileWriter out(platform, chunkSize);
  in.open(input);
  out.open(output, in);
  pass(in, out);
  ConvertedFile result;
  result.readToTheEnd = in.eof() && in.fail() && !in.bad();
  result.outputFailed = out.fail();
  in.close();
  out.close();
  result.inputCloseFailed = in.fail();
  result.outputCloseFailed = out.fail();
  return result;
}

inline ConvertedFile convertFile(Platform& platform, const char* input, const char* output,
                                 std::size_t chunkSize = kChunkSize) {
  return convertFile(platform, input, output, chunkSize, convertLineBreaks);
}

}  // namespace tidyline::testing
