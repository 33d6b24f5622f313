// FENCE.COM, the little memory of the FreeDOS tests: leaves a program a
// block of a given size with a fence above it, and tells afterwards
// whether the fence was written.
//
//   FENCE n      leaves n KiB free, stays resident, and fences the rest
//   FENCE CHECK  ends with 0 if the fence is whole, else with 1, and gives
//                back all that FENCE n kept
//
// FENCE n keeps 64 KiB of its own, takes a block of n KiB after it and the
// rest of memory as the fence, fills the fence with one byte and gives the
// block of n KiB back; a program started next is given that block, less
// its environment's copy, with the fence right above it. The fence's
// segment and size are kept in the user vector 66h, its own segment in
// 67h, for FENCE CHECK, which looks at the fence's memory control block and
// every one of its bytes, then frees the fence, the resident block and its
// environment, so that one boot can try one size after another.

#include <array>
#include <cstdint>
#include <string_view>

#include "dos/far_memory.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kAllocate = 0x48;
constexpr std::uint8_t kFree = 0x49;
constexpr std::uint8_t kResizeMemory = 0x4A;
constexpr std::uint8_t kStayResident = 0x31;
constexpr std::uint16_t kOwnParagraphs = 0x1000;
constexpr std::uint16_t kParagraphsPerKiB = 64;
constexpr std::uint8_t kFenceVector = 0x66;
constexpr std::uint8_t kResidentVector = 0x67;
constexpr std::uint16_t kEnvironmentOffset = 0x2C;
constexpr std::uint8_t kFill = 0xA5;
// The paragraphs of one pass over the fence: 32 KiB.
constexpr std::uint16_t kPassParagraphs = 0x800;
constexpr std::uint8_t kFailed = 1;

void say(std::string_view line) {
  writeText(kConsoleHandle, line);
  writeText(kConsoleHandle, "\r\n");
}

Registers call(std::uint8_t ah, std::uint16_t bx, std::uint16_t es = 0) {
  Registers registers = registersFor(ah);
  registers.bx = bx;
  if (es != 0) registers.es = es;
  callDos(registers);
  return registers;
}

// Fills `count` bytes from offset 0 of `segment`.
void fillFar(std::uint16_t segment, std::uint16_t count) {
  std::uint32_t left = count;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "xorl %%edi, %%edi\n\t"
      "rep stosb\n\t"
      "popw %%es"
      : "+c"(left)
      : [segment] "r"(segment), "a"(kFill)
      : "edi", "memory");
}

// Whether `count` bytes from offset 0 of `segment` all hold the fill.
bool filledFar(std::uint16_t segment, std::uint16_t count) {
  std::uint32_t left = count;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "xorl %%edi, %%edi\n\t"
      "repe scasb\n\t"
      "popw %%es"
      : "+c"(left)
      : [segment] "r"(segment), "a"(kFill)
      : "edi", "memory", "cc");
  return left == 0;
}

template <typename Pass>
bool eachPass(std::uint16_t segment, std::uint16_t paragraphs, Pass pass) {
  while (paragraphs > 0) {
    std::uint16_t these =
        paragraphs < kPassParagraphs ? paragraphs : kPassParagraphs;
    if (!pass(segment, static_cast<std::uint16_t>(these * 16))) return false;
    segment = static_cast<std::uint16_t>(segment + these);
    paragraphs = static_cast<std::uint16_t>(paragraphs - these);
  }
  return true;
}

[[noreturn]] void fence(std::uint16_t freeKiB) {
  call(kResizeMemory, kOwnParagraphs, programSegment());
  Registers hole =
      call(kAllocate, static_cast<std::uint16_t>(freeKiB * kParagraphsPerKiB));
  if (carrySet(hole)) {
    say("FENCE: no block of that size");
    exitProcess(kFailed);
  }
  Registers largest = call(kAllocate, 0xFFFF);
  std::uint16_t fenceParagraphs = largest.bx;
  Registers fenceBlock = call(kAllocate, fenceParagraphs);
  if (carrySet(fenceBlock) || fenceParagraphs == 0) {
    say("FENCE: no memory above the block");
    exitProcess(kFailed);
  }
  eachPass(fenceBlock.ax, fenceParagraphs,
           [](std::uint16_t segment, std::uint16_t bytes) {
             fillFar(segment, bytes);
             return true;
           });
  call(kFree, 0, hole.ax);
  setInterruptVector(kFenceVector, {fenceParagraphs, fenceBlock.ax});
  setInterruptVector(kResidentVector, programVector(0));
  Registers registers = registersFor(kStayResident);
  registers.dx = kOwnParagraphs;
  callDos(registers);
  __builtin_unreachable();
}

[[noreturn]] void check() {
  Vector kept = interruptVector(kFenceVector);
  std::uint16_t segment = kept.segment;
  std::uint16_t paragraphs = kept.offset;
  MemoryBlock block = memoryBlockAt(static_cast<std::uint16_t>(segment - 1));
  bool whole = block.isBlock() && block.paragraphs == paragraphs &&
               eachPass(segment, paragraphs, filledFar);
  say(whole ? "FENCE WHOLE" : "FENCE WRITTEN");
  std::uint16_t resident = interruptVector(kResidentVector).segment;
  call(kFree, 0, segment);
  call(kFree, 0, farWord(resident, kEnvironmentOffset));
  call(kFree, 0, resident);
  exitProcess(whole ? 0 : kFailed);
}

[[noreturn]] void runFence() {
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(programCommandTail(), words);
  if (count != 1) exitProcess(kFailed);
  if (words[0] == "CHECK") check();
  unsigned kib = 0;
  for (char c : words[0]) {
    if (c < '0' || c > '9') exitProcess(kFailed);
    kib = kib * 10 + static_cast<unsigned>(c - '0');
  }
  fence(static_cast<std::uint16_t>(kib));
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::runFence(); }
