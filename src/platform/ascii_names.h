#pragma once

#include <cstddef>
#include <string_view>

#include "platform/bounded_text.h"

namespace quipstow {

// Names are compared and upper-cased as MS-DOS does it: the ASCII letters
// alone change case; every other byte, a letter of a code page or a byte of
// UTF-8 too, stays as it is.
constexpr char asciiUpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

constexpr bool sameIgnoringCase(char a, char b) {
  return asciiUpperCase(a) == asciiUpperCase(b);
}

constexpr bool startsWithIgnoringCase(std::string_view text,
                                      std::string_view start) {
  if (start.size() > text.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (!sameIgnoringCase(text[i], start[i])) return false;
  }
  return true;
}

constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

constexpr bool endsWithIgnoringCase(std::string_view text,
                                    std::string_view end) {
  if (end.size() > text.size()) return false;
  text.remove_prefix(text.size() - end.size());
  return equalIgnoringCase(text, end);
}

// What ends the directory part of a DOS or Windows name: either slash, and
// the colon of a drive letter.
inline constexpr std::string_view kDirectorySeparators = "\\/:";

// The directory part of a DOS or Windows name, up to and including its last
// separator; empty when it has none.
inline std::string_view directoryPrefix(std::string_view name) {
  std::size_t end = name.find_last_of(kDirectorySeparators);
  return leading(name, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace quipstow
