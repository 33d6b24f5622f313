#pragma once

#include <string_view>
#include <vector>

namespace quipstow {

// The program's arguments from the raw command line that Windows hands over:
// the program's name is dropped, and the rest is split into words at every
// run of characters with codes 0 to 32. Quotation marks join nothing; they
// are ordinary characters of the words.
std::vector<std::string_view> commandLineArguments(
    std::string_view commandLine);

}  // namespace quipstow
