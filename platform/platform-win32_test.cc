// The Win32 platform under the rules of opening, on a real file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/open_rules.h"
#include "platform/platform.h"
#include "platform/testing/real_files.h"

namespace tidyline {
namespace {

namespace fs = std::filesystem;

// `path` through Wine's drive Z:, the Unix root; empty on Windows itself.
std::string throughDriveZ(const fs::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (unixName == nullptr || GetFileAttributesW(L"Z:\\") == INVALID_FILE_ATTRIBUTES) return {};
  char* name = unixName(path.wstring().c_str());
  if (name == nullptr) return {};
  std::string z = "Z:" + std::string(name);
  HeapFree(GetProcessHeap(), 0, name);
  for (char& c : z) {
    if (c == '/') c = '\\';
  }
  return z;
}

// Two drive letters on one folder show one file twice: the input is not
// emptied through the other letter, and another file is.
TEST(Win32Open, TheInputThroughAnotherDriveLetterIsRefused) {
  testing::TempDir temp;
  const fs::path input = temp.path() / "in.txt";
  const fs::path other = temp.path() / "other.txt";
  testing::writeFile(input, "keep me");
  testing::writeFile(other, "replace me");
  const std::string inputOnZ = throughDriveZ(input);
  const std::string otherOnZ = throughDriveZ(other);
  if (inputOnZ.empty()) GTEST_SKIP() << "needs Wine's drive Z: beside the temporary folder's";
  ASSERT_NE(input.string().substr(0, 2), "Z:") << "the temporary folder is on Z: already";

  Platform& platform = systemPlatform();
  Handle in = openInput(platform, input.string().c_str());
  ASSERT_NE(in, kNoHandle);
  bool created = true;
  Handle viaZ = platform.openFile(inputOnZ.c_str(), Access::read, created);
  ASSERT_NE(viaZ, kNoHandle);
  FileIdentity here, there;
  ASSERT_TRUE(platform.identify(in, here));
  ASSERT_TRUE(platform.identify(viaZ, there));
  platform.close(viaZ);
  EXPECT_FALSE(created);
  EXPECT_EQ(here.fileNumber, there.fileNumber);
  // Wine 8.0 shows C: and Z: under one serial, so the same-volume rule
  // refuses it there; where the serials differ, the other-volume one must.
  if (here.volume != there.volume) std::cout << "two serials for one file\n";

  EXPECT_EQ(openOutput(platform, inputOnZ.c_str(), in), kNoHandle);
  EXPECT_EQ(testing::readFile(input), "keep me");
  // Another file through Z: is no input, and is emptied.
  Handle out = openOutput(platform, otherOnZ.c_str(), in);
  EXPECT_NE(out, kNoHandle);
  if (out != kNoHandle) platform.close(out);
  EXPECT_EQ(testing::readFile(other), "");
  platform.close(in);
}

}  // namespace
}  // namespace tidyline
