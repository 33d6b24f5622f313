#pragma once

#include <string>
#include <string_view>

#include "platform/io_code.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// Finds the file that a name means, as a file system that ignores case would:
// each component of the path is taken as it stands when it exists, otherwise
// the first entry of its directory, in byte order, that equals it ignoring
// the case of the letters A to Z. A component that matches nothing is kept
// as given, so a file created under the result gets the name as given. A
// directory that exists but can't be read fails the lookup with the code of
// its error: a match in it may exist, and the name as given must not stand
// in for it.
IoCode resolveName(const SystemCalls& calls, std::string_view name,
                   std::string& resolved);

// The directory part of a path: "." for a name without one.
std::string directoryOf(std::string_view path);

}  // namespace quipstow
