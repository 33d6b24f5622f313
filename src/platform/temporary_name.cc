#include "platform/temporary_name.h"

#include <random>

namespace quipstow {

std::string temporaryName(std::string_view directoryPrefix,
                          std::uint64_t random) {
  constexpr int kHexDigits = 16;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name(directoryPrefix);
  name += ".quipstow-";
  for (int digit = kHexDigits - 1; digit >= 0; --digit) {
    name += kDigits[(random >> (4 * digit)) & 0xf];
  }
  name += ".tmp";
  return name;
}

std::uint64_t unguessableNumber() {
  std::random_device source;  // 32 random bits a call
  std::uint64_t high = source();
  return (high << 32) | source();
}

}  // namespace quipstow
