#pragma once

#include <cstdint>

#include "platform/dos/far_memory.h"

// What DOS keeps outside the program's segment, for the DOS programs of the
// tests and the benchmark: the memory control blocks.
namespace quipstow::dos {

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
