#include "platform/windows/windows_error_code.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quipstow {

IoCode ioCodeFromWindowsError(std::uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
      return static_cast<IoCode>(error);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return io_code::kShortWrite;
    default:
      break;
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
    return static_cast<IoCode>(io_code::kWriteProtected +
                               (error - ERROR_WRITE_PROTECT));
  }
  return io_code::kGeneralFailure;
}

}  // namespace quipstow
