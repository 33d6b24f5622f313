#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quipstow {

inline constexpr std::string_view kDefaultTagFileName = "PX.TAG";
inline constexpr std::string_view kDefaultTextFileName = "PXTAG.TXT";

// What the command line settles before any conversion starts.
struct CommandLine {
  bool extractMode = false;
  std::string inputName;
  std::string outputName;
};

// Settles the mode and both file names from the program's arguments (the
// words after its name), putting the defaults in place of names left out.
// A faulty command line shows the usage screen, which ends the process.
CommandLine parseCommandLine(Platform& platform,
                             std::span<const std::string_view> arguments);

// Replaces the letters a to z by A to Z; every other byte stays as it is.
std::string upperCase(std::string_view text);

// Writes the usage screen and ends the process with exit code 0.
[[noreturn]] void showUsage(Platform& platform);

}  // namespace quipstow
