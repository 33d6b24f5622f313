#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "tagfile/tag_file.h"

namespace quipstow {

// The first step of either conversion: the input must exist, and must not be
// the output file as well.
void requireConvertibleInput(Platform& platform, std::string_view inputName,
                             std::string_view outputName);

// Ends the run with "<textName> is a tag file." and code 5 when the text
// of the run is a disk file that begins with a tag file's header: most
// often the two names given the wrong way round, which would write records
// into a text and lines into a tag file. Opens nothing for writing.
void refuseTagFileAsText(Platform& platform, std::string_view textName);

// Binds and opens the tag file and gives its advanced current index; ends
// the run with code 2 when the file can be neither opened nor created.
std::int16_t openTagFileOrFail(Platform& platform, TagFile& tags,
                               std::string_view name,
                               std::string_view inputName);

}  // namespace quipstow
