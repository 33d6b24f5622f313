#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/failure.h"
#include "platform/platform.h"
#include "tagfile/tag_file.h"

namespace quipstow::testing {

inline constexpr std::string_view kTagFileName = "PX.TAG";
// The console of a run that the store, or its caller, ended.
inline constexpr std::string_view kIncompatibleEnd =
    "Incompatible tag file.\r\nError 547 halting!\r\n";
inline constexpr std::string_view kGeneralErrorEnd =
    "General file error.\r\nError 101 halting!\r\n";
inline constexpr std::string_view kUnavailableEnd = "Error 2 halting!\r\n";
inline constexpr int kIncompatibleStatus = 547 % 256;

// What a run does with the open tag file before it closes it.
using WithOpenTagFile = std::function<void(TagFile&, Platform&)>;

// One run of the store as the conversions make it, each of its failures
// ending the run as they end it: opens the file `name`, writes
// "current <index> last <lastIndex>" on the console, does `withOpenFile`,
// and closes the file.
void storeRun(Platform& platform, const WithOpenTagFile& withOpenFile = {},
              std::string_view name = kTagFileName);

// The tag line of record `index`, or the end of the run as the extraction
// ends it when the store fails.
std::string readTagLineOrEnd(TagFile& tags, Platform& platform,
                             std::int32_t index);
// What the extraction does: reads the tag lines 1 to lastIndex, writing
// each on the console as "line <text>".
void readEveryTagLine(TagFile& tags, Platform& platform);
// What the import does: appends each line.
WithOpenTagFile appending(std::vector<std::string> lines);

}  // namespace quipstow::testing
