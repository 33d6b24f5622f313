#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quipstow {

// The program's arguments, the words after its name in main's `argv`: the
// first of them, as many as `words` holds, go into `words`, and the count of
// them all comes back. A program started without even its name (an `argv`
// that holds nothing, which some systems let a caller pass) has none.
std::size_t programArguments(int argc, char* const* argv,
                             std::span<std::string_view> words);

}  // namespace quipstow
