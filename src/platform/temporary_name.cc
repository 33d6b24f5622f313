/*
 * Spells a 64-bit number as a hidden file name.
 */
#include "platform/temporary_name.h"

namespace quipstow {

TemporaryName temporaryName(std::uint64_t random) {
  constexpr int kHexDigits = 16;
  constexpr char kDigits[] = "0123456789abcdef";
  TemporaryName name;
  name.append(".quipstow-");
  // Highest four bits first, leading zeros kept, so 255 ends in 00ff.
  for (int digit = kHexDigits - 1; digit >= 0; --digit) {
    name.append(kDigits[(random >> (4 * digit)) & 0xf]);
  }
  name.append(".tmp");
  return name;
}

}  // namespace quipstow
