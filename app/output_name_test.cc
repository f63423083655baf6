/*
 * Checks exact output names for a table of typed names, touching no files.
 */
#include "app/output_name.h"

#include <gtest/gtest.h>

#include <utility>

namespace tidyline {
namespace {

TEST(FileNames, OutputNameIsTheTextBeforeTheFirstDotAndTheSuffix) {
  // The first dot counts even in a folder's name: "dir/sub.d/file.txt" is cut after "dir/sub",
  // losing the file's own name.
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt", "notes (tidyline).txt"},
      {"archive.tar.gz", "archive (tidyline).txt"},
      {".profile", " (tidyline).txt"},
      {"..\\notes.txt", " (tidyline).txt"},
      {"C:\\data.old\\notes.txt", "C:\\data (tidyline).txt"},
      {"report (tidyline).txt", "report (tidyline) (tidyline).txt"},
      {" spaced .txt ", " spaced  (tidyline).txt"},
      {"dir/sub.d/file.txt", "dir/sub (tidyline).txt"},
  };
  // The std::string result makes this compare characters, not pointers.
  for (const auto& [typed, output] : cases) EXPECT_EQ(makeOutputName(typed), output) << typed;
}

}  // namespace
}  // namespace tidyline
