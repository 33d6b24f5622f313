#pragma once

#include <cstdint>

// Reading memory outside the program's segment, for the DOS programs of the
// tests and the benchmark that look at what DOS and the BIOS keep there:
// the memory control blocks, a program segment prefix, the BIOS's data.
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

// A memory control block, the paragraph just before each block of memory
// that DOS hands out: whether more blocks follow it, whose block it is (0:
// free) and how many paragraphs the block has.
inline constexpr char kMiddleBlock = 'M';
inline constexpr char kLastBlock = 'Z';

struct MemoryBlock {
  char kind = 0;
  std::uint16_t owner = 0;
  std::uint16_t paragraphs = 0;
  // A kind of neither letter: the chain is broken here.
  bool isBlock() const { return kind == kMiddleBlock || kind == kLastBlock; }
};

// The control block at `header`, the segment before the block's own.
inline MemoryBlock memoryBlockAt(std::uint16_t header) {
  constexpr std::uint16_t kKindOffset = 0;
  constexpr std::uint16_t kOwnerOffset = 1;
  constexpr std::uint16_t kSizeOffset = 3;
  return {static_cast<char>(farByte(header, kKindOffset)),
          farWord(header, kOwnerOffset), farWord(header, kSizeOffset)};
}

}  // namespace quipstow::dos
