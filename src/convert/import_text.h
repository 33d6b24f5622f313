#pragma once

#include <string_view>

#include "platform/platform.h"

namespace quipstow {

// Appends every non-empty line of the text file `inputName`, cut to 55
// characters, to the tag file `outputName`, creating it when missing.
void importText(Platform& platform, const FileName& inputName,
                const FileName& outputName);

}  // namespace quipstow
