#pragma once

#include "platform/io_code.h"

namespace quipstow {

enum class IoDirection { kOpen, kRead, kWrite, kOther };

// Maps a POSIX errno onto the MS-DOS numbering that the program reports.
// ENOENT is "file not found" only when the name's directory exists; the
// caller says whether it does.
IoCode ioCodeFromErrno(int error, IoDirection direction,
                       bool directoryExists = true);

}  // namespace quipstow
