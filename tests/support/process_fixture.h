// What the process tests of every platform share: the program's own words,
// a text with every kind of line break and its conversion, and `ProcessTest`,
// which runs the program in a fresh directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/testing/messages.h"
#include "convert/testing/reference_rule.h"
#include "platform/testing/real_files.h"
#include "tests/support/child.h"

namespace tidyline::testing {

// CR, LF, CR LF, FF and their runs, bytes that are no line break, a line
// longer than a block, and a Ctrl-Z that ends the text; and what the program
// makes of it.
inline const std::string kMixed = [] {
  using namespace std::string_literals;
  return "head\rcr\nlf\r\ncrlf\fff\r\r\nx\n\ry\x0B\0\xFF"s + std::string(600, 'p') +
         "\r\x1A"
         "after\n";
}();
inline const std::string kMixedConverted = referenceConversion(kMixed);

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  // Runs the program in the test's directory with `typed` on its standard
  // input.
  ChildResult run(const std::string& typed, const std::vector<std::string>& args = {}) {
    return Child(dir_, args).finish(typed);
  }
  void writeFile(const std::string& name, const std::string& bytes) const {
    testing::writeFile(dir_ / name, bytes);
  }
  std::string readFile(const std::string& name) const { return testing::readFile(dir_ / name); }
  // The names in the test's directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp_;
  std::filesystem::path dir_;
};

}  // namespace tidyline::testing
