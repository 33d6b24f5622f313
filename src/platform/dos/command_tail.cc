/*
 * Turns the raw command tail into argument words without copying: the text is a view of the area
 * and each word a view of that text, so the area must outlive the words unchanged.
 */
#include "platform/dos/command_tail.h"

#include <algorithm>

namespace quipstow::dos {
namespace {

constexpr unsigned char kLastSeparator = ' ';

bool separatesWords(char c) {
  // The cast keeps codes 128 to 255 above the space where char is signed; as negative numbers they
  // would separate words.
  return static_cast<unsigned char>(c) <= kLastSeparator;
}

}  // namespace

std::string_view commandTailText(CommandTailArea area) {
  std::size_t length = std::min<std::size_t>(
      static_cast<unsigned char>(area[0]), kMaxCommandTailLength);
  return std::string_view(area.data() + 1, length);
}

std::size_t splitCommandTail(std::string_view text, CommandTailWords words) {
  std::size_t count = 0;
  std::size_t position = 0;
  while (position < text.size() && count < words.size()) {
    while (position < text.size() && separatesWords(text[position])) {
      ++position;
    }
    std::size_t start = position;
    while (position < text.size() && !separatesWords(text[position])) {
      ++position;
    }
    if (position > start) {
      words[count++] = std::string_view(text.data() + start, position - start);
    }
  }
  return count;
}

}  // namespace quipstow::dos
