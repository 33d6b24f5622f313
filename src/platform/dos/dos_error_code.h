#pragma once

#include <cstdint>

#include "platform/io_code.h"

namespace quipstow::dos {

// The program's code for DOS's extended error `error` of a failed call.
// `deviceError` is the device-error number that DOS last passed to the
// critical-error handler, which answered Fail: the call then fails with
// error 83, and the code tells the device failure itself.
IoCode ioCodeFromDosError(std::uint16_t error, std::uint8_t deviceError);

// Whether `code` is one of a device failure, 150 to 165.
bool isDeviceFailure(IoCode code);

}  // namespace quipstow::dos
