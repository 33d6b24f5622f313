#pragma once

#include <string_view>

#include "platform/platform.h"

namespace quipstow {

// Writes every tag line of the tag file `inputName`, in record order, to the
// text file `outputName`, appending when it exists and creating it otherwise.
void extractTags(Platform& platform, const FileName& inputName,
                 const FileName& outputName);

}  // namespace quipstow
