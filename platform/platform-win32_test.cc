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

// The lock for writing belongs to one handle: a second handle on the file
// meets it, in this process too, until the handle that took it is closed.
// It covers no data: another program's lock on the file's bytes never meets
// it, and the data is read and written as before. Nor does it cover byte
// 0xFFFFFFFE, where it would fall with the high half of its offset lost:
// another handle locks and writes that byte, of a sparse file past 4 GiB.
TEST(Win32Open, TheLockForWritingIsHeldByOneHandleAndCoversNoData) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "out.txt";
  testing::writeFile(file, "data");
  Platform& platform = systemPlatform();
  bool created = false;
  auto open = [&] { return platform.openFile(file.string().c_str(), Access::write, created); };
  HANDLE other = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED start{};
  ASSERT_TRUE(
      LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4, 0, &start))
      << GetLastError();
  OVERLAPPED lowHalf{};
  lowHalf.Offset = 0xFFFFFFFE;
  ASSERT_TRUE(
      LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lowHalf))
      << GetLastError();

  const Handle first = open();
  const Handle second = open();
  const Handle third = open();
  ASSERT_NE(first, kNoHandle);
  ASSERT_NE(second, kNoHandle);
  ASSERT_NE(third, kNoHandle);
  EXPECT_EQ(platform.lockForWriting(first), WriteLock::taken) << "beside locks on the data";
  EXPECT_TRUE(UnlockFileEx(other, 0, 4, 0, &start));
  EXPECT_TRUE(UnlockFileEx(other, 0, 1, 0, &lowHalf));
  // Windows refuses a write inside another handle's lock (Wine lets it
  // through: there the lock above tells). Sparse, so that Windows doesn't
  // fill the 4 GiB before the byte.
  DWORD none = 0;
  ASSERT_TRUE(DeviceIoControl(other, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &none, nullptr))
      << GetLastError();
  OVERLAPPED farByte{};
  farByte.Offset = 0xFFFFFFFE;
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(other, "F", 1, &put, &farByte))
      << "another handle writes byte 0xFFFFFFFE: " << GetLastError();
  LARGE_INTEGER dataEnd{};
  dataEnd.QuadPart = 4;
  EXPECT_TRUE(SetFilePointerEx(other, dataEnd, nullptr, FILE_BEGIN) && SetEndOfFile(other));
  dataEnd.QuadPart = 0;
  SetFilePointerEx(other, dataEnd, nullptr, FILE_BEGIN);
  EXPECT_EQ(platform.lockForWriting(second), WriteLock::heldElsewhere);
  platform.close(second);
  EXPECT_EQ(platform.lockForWriting(third), WriteLock::heldElsewhere)
      << "still held once another handle is closed";
  EXPECT_EQ(platform.write(third, "D", 1), 1) << "the data is written as before";
  char seen[4] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(other, seen, sizeof seen, &got, nullptr)) << "and read by others";
  EXPECT_EQ(std::string(seen, got), "Data");
  platform.close(first);
  EXPECT_EQ(platform.lockForWriting(third), WriteLock::taken) << "released with its handle";
  platform.close(third);
  CloseHandle(other);
  EXPECT_EQ(testing::readFile(file), "Data");
}

}  // namespace
}  // namespace tidyline
