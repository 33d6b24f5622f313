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
      // MS-DOS's own numbers, 2 to 88, pass unchanged.
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_NO_MORE_FILES, 18},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_FILE_EXISTS, 80},
      {ERROR_INVALID_PARAMETER, 87},
      {88, 88},
      // Device errors 19 to 31: 150 plus the critical-error number 0 to 12.
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_SECTOR_NOT_FOUND, 158},
      {ERROR_WRITE_FAULT, 160},
      {ERROR_READ_FAULT, 161},
      {ERROR_GEN_FAILURE, 162},
      // A full disk or quota, in the DOS range or beyond it.
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {1295, 101},  // ERROR_DISK_QUOTA_EXCEEDED
      // A name the system can't take.
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      // Everything else is a general failure, never one of the program's
      // own codes (1, 100, 158, 160, 161, 255) nor a DOS number it isn't.
      {0, 162},
      {ERROR_INVALID_FUNCTION, 162},
      {89, 162},
      {100, 162},
      {ERROR_BROKEN_PIPE, 162},
      {158, 162},
      {160, 162},
      {ERROR_ALREADY_EXISTS, 162},
      {255, 162},
      {ERROR_OPERATION_ABORTED, 162},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ioCodeFromWindowsError(c.windowsError), c.expected)
        << "Windows error " << c.windowsError;
  }
}

}  // namespace
}  // namespace quipstow
