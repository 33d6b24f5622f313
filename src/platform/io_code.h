#pragma once

#include <cstdint>

namespace quipstow {

// Error code of a failed operation, numbered as MS-DOS numbers them, so that
// the codes the user sees are the same on every host. 0 means success.
using IoCode = std::uint16_t;

namespace io_code {
inline constexpr IoCode kOk = 0;
inline constexpr IoCode kFileNotFound = 2;
inline constexpr IoCode kPathNotFound = 3;
inline constexpr IoCode kTooManyOpenFiles = 4;
inline constexpr IoCode kAccessDenied = 5;
inline constexpr IoCode kFileExists = 80;
// The program's own: a file that must be an ordinary disk file is none.
inline constexpr IoCode kNotDiskFile = 0xFF00;
// The program's own: the file is one that the run holds open already.
inline constexpr IoCode kHeldByRun = 0xFF01;
inline constexpr IoCode kShortRead = 100;
inline constexpr IoCode kShortWrite = 101;
// Device failures: 150 plus the device-error number of the critical-error
// handler.
inline constexpr IoCode kWriteProtected = 150;
inline constexpr IoCode kDriveNotReady = 152;
inline constexpr IoCode kWriteFault = 160;
inline constexpr IoCode kReadFault = 161;
inline constexpr IoCode kGeneralFailure = 162;
}  // namespace io_code

}  // namespace quipstow
