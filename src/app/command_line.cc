/*
 * Settles the mode and both file names in two passes over the same words. The first pass checks
 * each word and looks for the option; the second gives out the remaining words as names by
 * position. They can't be merged simply, since the option may follow a name and the defaults
 * depend on it. A refused word goes to showUsage, which doesn't return, so later steps rely on the
 * earlier checks.
 */
#include "app/command_line.h"

#include <array>

#include "convert/failure.h"
#include "platform/ascii_names.h"

namespace quipstow {
namespace {

constexpr char kOptionLetter = 'X';

constexpr std::array<std::string_view, 12> kUsageScreen = {
    "QUIPSTOW   utility for Palavex Tag files.",
    "",
    "Useage:  QUIPSTOW [/X] [InputFile] [OutputFile]",
    "",
    "  QUIPSTOW will create a Palavex TAG file from an ASCII text file.",
    "  PXTAG.TXT will be used for input if the text file to be used is not "
    "specified",
    "  on the command line.  Unless specified, the output file name will be "
    "PX.TAG",
    "  in the current directory.  If the output file does not exist it will be",
    "  created, otherwise the new tag lines will be appended.",
    "  The \"/X\" option will allow you to extract tag lines to a text file.  "
    "If no",
    "  file names are given, PX.TAG will be used as the input file  and "
    "PXTAG.TXT",
    "  will be used as output.",
};

// An argument that begins with "-" or "/" is an option. On this host an
// absolute path begins with "/" too, so an argument that holds a further "/"
// from its third character on is a file name instead: /X and /XYZ stay
// options, /home/user/tags.txt and /./NAME are names.
bool isOption(std::string_view argument) {
  if (argument.empty()) return false;
  if (argument.front() == '-') return true;
  if (argument.front() != '/') return false;
  // The search starts at index 2, so /TMP counts as an option and //X does too, while /HOME/USER
  // is a name because of the slash at index 5.
  return argument.size() < 3 || argument.find('/', 2) == std::string_view::npos;
}

bool holdsWildcard(std::string_view argument) {
  return argument.find_first_of("?*") != std::string_view::npos;
}

bool isFaultyElement(std::string_view argument) {
  // The length is tested on the raw word, before upperCase cuts it; otherwise an overlong name
  // would silently become a different, shorter one.
  return argument.empty() || argument.size() > kMaxArgumentLength;
}

}  // namespace

FileName upperCase(std::string_view text) {
  FileName result;
  for (char c : leading(text, kMaxArgumentLength)) {
    result.append(asciiUpperCase(c));
  }
  return result;
}

void showUsage(Platform& platform) {
  for (std::string_view line : kUsageScreen) {
    platform.host.writeConsoleLine(line);
  }
  platform.host.endProcess(0);
}

CommandLine parseCommandLine(Platform& platform,
                             std::span<const std::string_view> arguments) {
  CommandLine result;
  if (arguments.size() > kMaxArguments) showUsage(platform);
  if (arguments.empty() &&
      !fileExists(platform, FileName(kDefaultTextFileName))) {
    showUsage(platform);
  }

  for (std::string_view raw : arguments) {
    if (isFaultyElement(raw)) showUsage(platform);
    FileName argument = upperCase(raw);
    if (isOption(argument)) {
      // Only the second character decides, already in upper case: -x and /xyz both choose
      // extraction, while a lone "-" is too short and shows the usage screen.
      if (argument.size() < 2 || argument.view()[1] != kOptionLetter) {
        showUsage(platform);
      }
      result.extractMode = true;
    }
    if (holdsWildcard(argument)) showUsage(platform);
  }

  // The defaults swap with the mode, so this must follow the whole first pass. With a single name
  // given, the output keeps its default.
  result.inputName.assign(result.extractMode ? kDefaultTagFileName
                                             : kDefaultTextFileName);
  result.outputName.assign(result.extractMode ? kDefaultTextFileName
                                              : kDefaultTagFileName);

  // Options take no position: "a.txt /x b.txt" gives input A.TXT and output B.TXT.
  int namesSeen = 0;
  for (std::string_view raw : arguments) {
    FileName argument = upperCase(raw);
    if (isOption(argument)) continue;
    ++namesSeen;
    if (namesSeen == 1) {
      result.inputName = argument;
    } else if (namesSeen == 2) {
      result.outputName = argument;
    } else {
      showUsage(platform);
    }
  }
  return result;
}

}  // namespace quipstow
