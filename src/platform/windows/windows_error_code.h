#pragma once

#include <cstdint>

#include "platform/io_code.h"

namespace quipstow {

// Maps a Windows error number onto the MS-DOS numbering that the program
// reports. Windows keeps DOS's numbers up to 88, so those pass unchanged
// (a file that another program holds open gives 32 or 33), except the
// device errors 19 to 31, which become 150 and up as a critical error does,
// and a full disk, which is 101 wherever it comes from. Beyond 88 the
// numbers would collide with the program's own codes, so only a bad name
// (3, as a name too long is on other hosts) and a full disk keep a meaning;
// everything else is a general failure.
IoCode ioCodeFromWindowsError(std::uint32_t error);

}  // namespace quipstow
