#pragma once

#include <cstdint>

#include "platform/io_code.h"

namespace quipstow {

// Maps a Windows error number onto the MS-DOS numbering that the program
// reports. Windows keeps DOS's numbers: 2 to 5 are the same, and 19 to 31 are
// the device-error numbers 0 to 12 of the critical-error handler plus 19.
IoCode ioCodeFromWindowsError(std::uint32_t error);

}  // namespace quipstow
