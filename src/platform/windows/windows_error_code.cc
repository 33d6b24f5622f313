/*
 * Sorts a Windows error number into the program's codes, testing single numbers before ranges.
 */
#include "platform/windows/windows_error_code.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quipstow {
namespace {

// ERROR_NET_WRITE_FAULT, the last of the numbers that MS-DOS knew.
constexpr std::uint32_t kLastDosError = 88;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr std::uint32_t kDiskQuotaExceeded = 1295;

bool isDeviceError(std::uint32_t error) {
  return error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE;
}

// Starts at 2, so 0 and 1 end as a general failure.
bool isDosError(std::uint32_t error) {
  return error >= ERROR_FILE_NOT_FOUND && error <= kLastDosError;
}

}  // namespace

IoCode ioCodeFromWindowsError(std::uint32_t error) {
  switch (error) {
    // ERROR_HANDLE_DISK_FULL is 39, inside the DOS range, and would pass unchanged if not caught
    // here.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
      return io_code::kShortWrite;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return io_code::kPathNotFound;
    default:
      break;
  }
  // Must come before the DOS test, whose range includes 19 to 31.
  if (isDeviceError(error)) {
    // 21, a device not ready, gives 150 + (21 - 19) = 152.
    return static_cast<IoCode>(io_code::kWriteProtected +
                               (error - ERROR_WRITE_PROTECT));
  }
  if (isDosError(error)) return static_cast<IoCode>(error);
  return io_code::kGeneralFailure;
}

}  // namespace quipstow
