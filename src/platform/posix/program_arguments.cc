/*
 * Turns main's argument strings into views, copying no text.
 */
#include "platform/posix/program_arguments.h"

#include <algorithm>

namespace quipstow {

std::size_t programArguments(int argc, char* const* argv,
                             std::span<std::string_view> words) {
  // An argc of 0 would make the count below wrap to a huge number.
  if (argc <= 1) return 0;
  std::size_t count = static_cast<std::size_t>(argc - 1);
  std::copy(argv + 1, argv + 1 + std::min(count, words.size()), words.begin());
  return count;
}

}  // namespace quipstow
