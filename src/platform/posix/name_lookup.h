#pragma once

#include <limits.h>

#include <string_view>

#include "platform/bounded_text.h"
#include "platform/io_code.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// A path as the system takes it: PATH_MAX counts its terminating NUL.
using Path = BoundedText<PATH_MAX - 1>;

// Finds the file that a name means, as a file system that ignores case would:
// each component of the path is taken as it stands when it exists, otherwise
// the first entry of its directory, in byte order, that equals it ignoring
// the case of the letters A to Z. A component that matches nothing is kept
// as given, so a file created under the result gets the name as given. A
// directory that exists but can't be read fails the lookup with the code of
// its error: a match in it may exist, and the name as given must not stand
// in for it. A path longer than the system takes fails as the system fails
// it.
IoCode resolveName(const SystemCalls& calls, std::string_view name,
                   Path& resolved);

// The directory part of a path: "." for a name without one.
Path directoryOf(std::string_view path);

}  // namespace quipstow
