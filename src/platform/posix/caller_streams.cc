/*
 * Turns path names into descriptor numbers by text alone, opening nothing. The standard names are
 * tried first, then a directory prefix whose remainder must be a whole decimal number; an empty
 * result means an ordinary path.
 */
#include "platform/posix/caller_streams.h"

#include <fcntl.h>

#include <climits>

#include "platform/bounded_text.h"

namespace quipstow {
namespace {

// The number that `digits` (nothing but decimal digits) spell, if an int
// holds it.
std::optional<int> decimalNumber(std::string_view digits) {
  constexpr int kMaxBeforeDigit = INT_MAX / 10;
  if (digits.empty()) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Checked before multiplying, since signed overflow is undefined. With a 32-bit int the limit
    // is 214748364: after those digits a 7 still fits, an 8 is refused.
    if (number > kMaxBeforeDigit ||
        (number == kMaxBeforeDigit && digit > INT_MAX % 10)) {
      return std::nullopt;
    }
    number = number * 10 + digit;
  }
  return number;
}

// N of a name `directory`N.
std::optional<int> descriptorIn(std::string_view directory,
                                std::string_view path) {
  if (leading(path, directory.size()) != directory) return std::nullopt;
  path.remove_prefix(directory.size());
  return decimalNumber(path);
}

}  // namespace

std::optional<int> callerDescriptor(std::string_view path) {
  constexpr std::string_view kStandardStreams[] = {"/dev/stdin", "/dev/stdout",
                                                   "/dev/stderr"};
  for (int descriptor = 0; descriptor < kStandardStreamCount; ++descriptor) {
    if (path == kStandardStreams[descriptor]) return descriptor;
  }
  // "/dev/fd/3" gives 3, while "/dev/fd/" and "/dev/fd/3/x" give nothing.
  return descriptorIn("/dev/fd/", path);
}

std::optional<int> selfDescriptor(std::string_view path) {
  if (auto descriptor = callerDescriptor(path)) return descriptor;
  return descriptorIn("/proc/self/fd/", path);
}

bool grants(int streamFlags, Access access) {
  // The access mode is a value within a mask, not independent bits: O_RDONLY is 0 on Linux, so a
  // bit test would miss it.
  int mode = streamFlags & O_ACCMODE;
  return mode == O_RDWR ||
         mode == (access == Access::kReadOnly ? O_RDONLY : O_WRONLY);
}

}  // namespace quipstow
