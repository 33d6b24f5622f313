#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quipstow {

// The most arguments that oemCommandLineArguments keeps; past them, they are
// counted only.
inline constexpr std::size_t kMaxHeldArguments = 256;

// The program's arguments in the console's OEM code page, as MS-DOS hands
// them over, from the command line that Windows keeps in UTF-16: the first
// of them, as many as `words` holds up to kMaxHeldArguments, go into `words`,
// and `count` tells how many there are in all. Their bytes stay in place for
// the whole run. False when an argument that `words` holds has a character that
// the code page lacks: no name in it could reach the file that was meant. The
// program's own path is no argument and may hold any character. An argument
// longer than the longest file name is cut one byte past it, so that it is
// still too long.
bool oemCommandLineArguments(std::span<std::string_view> words,
                             std::size_t& count);

// `text` in the OEM code page, every character as itself, in `oem`, and its
// length: false when one is missing from the code page, where a look-alike
// would otherwise stand in, or when `oem` can't hold them all.
bool oemFromWide(std::wstring_view text, std::span<char> oem,
                 std::size_t& length);

}  // namespace quipstow
