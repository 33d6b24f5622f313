#pragma once

#include <optional>
#include <string_view>

#include "platform/file_system.h"

namespace quipstow {

// The standard input, output and error.
inline constexpr int kStandardStreamCount = 3;

// The descriptor that a name gives of the streams the program was handed:
// /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N.
std::optional<int> callerDescriptor(std::string_view path);

// The descriptor that a name gives of the program's own: a caller's stream,
// or /proc/self/fd/N, which is opened as a file of its own.
std::optional<int> selfDescriptor(std::string_view path);

// Whether a stream with the status flags `streamFlags` (fcntl's F_GETFL)
// may be shared for `access`: read for reading, written for adding to it.
bool grants(int streamFlags, Access access);

}  // namespace quipstow
