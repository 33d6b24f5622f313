#pragma once

#include <cstdint>

// Reading memory outside the program's segment: the BIOS's data, and for the
// DOS programs of the tests and the benchmark what DOS keeps there.
namespace quipstow::dos {

// The byte, word or double word at segment:offset. ES is borrowed for the
// one move and put back, as the rest of the program keeps it on its own
// segment.
template <typename Value>
Value farValue(std::uint16_t segment, std::uint16_t offset) {
  Value value = 0;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "mov %%es:(%w[offset]), %[value]\n\t"
      "popw %%es"
      : [value] "=q"(value)
      : [segment] "r"(segment), [offset] "b"(offset)
      : "memory");
  return value;
}

inline std::uint8_t farByte(std::uint16_t segment, std::uint16_t offset) {
  return farValue<std::uint8_t>(segment, offset);
}

inline std::uint16_t farWord(std::uint16_t segment, std::uint16_t offset) {
  return farValue<std::uint16_t>(segment, offset);
}

}  // namespace quipstow::dos
