#include "platform/dos/dos_error_code.h"

namespace quipstow::dos {
namespace {

// The extended errors of device failures, in the order of the critical
// error handler's device-error numbers: 19 write-protected (0) up to 31
// general failure (12); 34, an invalid disk change, is number 15.
constexpr std::uint16_t kFirstDeviceError = 19;
constexpr std::uint16_t kLastDeviceError = 31;
constexpr std::uint16_t kInvalidDiskChange = 34;
constexpr std::uint8_t kInvalidDiskChangeNumber = 15;
constexpr std::uint16_t kFailedOnCriticalError = 83;
constexpr std::uint16_t kDiskFull = 39;

IoCode deviceFailure(std::uint8_t deviceError) {
  return static_cast<IoCode>(io_code::kWriteProtected + deviceError);
}

}  // namespace

IoCode ioCodeFromDosError(std::uint16_t error, std::uint8_t deviceError) {
  if (error >= kFirstDeviceError && error <= kLastDeviceError) {
    return deviceFailure(static_cast<std::uint8_t>(error - kFirstDeviceError));
  }
  switch (error) {
    case io_code::kOk:
      return io_code::kGeneralFailure;
    case kInvalidDiskChange:
      return deviceFailure(kInvalidDiskChangeNumber);
    case kFailedOnCriticalError:
      return deviceFailure(deviceError);
    case kDiskFull:
      return io_code::kShortWrite;
    default:
      return error;
  }
}

// An invalid disk change has the last of the device-error numbers.
bool isDeviceFailure(IoCode code) {
  return code >= io_code::kWriteProtected &&
         code <= deviceFailure(kInvalidDiskChangeNumber);
}

}  // namespace quipstow::dos
