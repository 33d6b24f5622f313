#pragma once

#include <string_view>

namespace quipstow::testing {

// The usage screen as it reaches the console, byte for byte: 12 lines, each
// ended by CR LF. Written out here on its own, not taken from the program.
inline constexpr std::string_view kUsageScreenBytes =
    "QUIPSTOW   utility for Palavex Tag files.\r\n"
    "\r\n"
    "Useage:  QUIPSTOW [/X] [InputFile] [OutputFile]\r\n"
    "\r\n"
    "  QUIPSTOW will create a Palavex TAG file from an ASCII text file.\r\n"
    "  PXTAG.TXT will be used for input if the text file to be used is not "
    "specified\r\n"
    "  on the command line.  Unless specified, the output file name will be "
    "PX.TAG\r\n"
    "  in the current directory.  If the output file does not exist it will "
    "be\r\n"
    "  created, otherwise the new tag lines will be appended.\r\n"
    "  The \"/X\" option will allow you to extract tag lines to a text file.  "
    "If no\r\n"
    "  file names are given, PX.TAG will be used as the input file  and "
    "PXTAG.TXT\r\n"
    "  will be used as output.\r\n";

}  // namespace quipstow::testing
