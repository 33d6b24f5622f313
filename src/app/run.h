#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"

namespace quipstow {

// One whole run of the program: parses the command line, runs the import or
// the extraction, and ends the process.
[[noreturn]] void runQuipstow(Platform& platform,
                              std::span<const std::string_view> arguments);

}  // namespace quipstow
