#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace quipstow {

inline constexpr std::string_view kDefaultTagFileName = "PX.TAG";
inline constexpr std::string_view kDefaultTextFileName = "PXTAG.TXT";
// More arguments than this, or a longer one, is a faulty command line.
inline constexpr std::size_t kMaxArguments = 255;
inline constexpr std::size_t kMaxArgumentLength = kMaxFileNameLength;

// What the command line settles before any conversion starts.
struct CommandLine {
  bool extractMode = false;
  FileName inputName;
  FileName outputName;
};

// Settles the mode and both file names from the program's arguments (the
// words after its name), putting the defaults in place of names left out.
// A faulty command line shows the usage screen, which ends the process.
CommandLine parseCommandLine(Platform& platform,
                             std::span<const std::string_view> arguments);

// Replaces the letters a to z by A to Z; every other byte stays as it is.
// Text past the longest argument is left out.
FileName upperCase(std::string_view text);

// Writes the usage screen and ends the process with exit code 0.
[[noreturn]] void showUsage(Platform& platform);

}  // namespace quipstow
