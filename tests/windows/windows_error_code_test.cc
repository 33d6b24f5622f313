#include "platform/windows/windows_error_code.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quipstow {
namespace {

struct ErrorCase {
  DWORD windowsError;
  IoCode expected;
};

TEST(WindowsErrorCodeTest, MapsOntoTheDosNumbering) {
  const ErrorCase cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      // Device errors: 150 plus the critical-error number 0 to 12.
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_SECTOR_NOT_FOUND, 158},
      {ERROR_WRITE_FAULT, 160},
      {ERROR_READ_FAULT, 161},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      // Everything else is a general failure, the neighbours of the ranges
      // above included.
      {ERROR_INVALID_FUNCTION, 162},
      {ERROR_INVALID_HANDLE, 162},
      {ERROR_INVALID_DATA, 162},
      {ERROR_SHARING_VIOLATION, 162},
      {ERROR_LOCK_VIOLATION, 162},
      {ERROR_FILE_EXISTS, 162},
      {ERROR_INVALID_NAME, 162},
      {ERROR_ALREADY_EXISTS, 162},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ioCodeFromWindowsError(c.windowsError), c.expected)
        << "Windows error " << c.windowsError;
  }
}

}  // namespace
}  // namespace quipstow
