#pragma once

#include <string_view>

#include "platform/platform.h"

namespace quipstow {

// The first step of either conversion: the input must exist, and must not be
// the output file as well.
void requireConvertibleInput(Platform& platform, const FileName& inputName,
                             const FileName& outputName);

// Ends the run with "<textName> is a tag file." and code 5 when the text
// of the run is a disk file that begins with a tag file's header: most
// often the two names given the wrong way round, which would write records
// into a text and lines into a tag file. Opens nothing for writing.
void refuseTagFileAsText(Platform& platform, const FileName& textName);

}  // namespace quipstow
