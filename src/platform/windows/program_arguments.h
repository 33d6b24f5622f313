#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quipstow {

// The program's arguments in the console's OEM code page, as MS-DOS hands
// them over, from the command line that Windows keeps in UTF-16. False when
// an argument holds a character that the code page lacks: no name in it
// could reach the file that was meant. The program's own path is no
// argument and may hold any character.
bool oemCommandLineArguments(std::vector<std::string>& arguments);

// `text` in the OEM code page, every character as itself: false when one is
// missing from the code page, where a look-alike would otherwise stand in.
bool oemFromWide(std::wstring_view text, std::string& oem);

}  // namespace quipstow
