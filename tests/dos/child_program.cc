#include "dos/child_program.h"

#include <cstdint>

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kResizeMemory = 0x4A;
// The whole 64 KiB segment, in paragraphs of 16 bytes.
constexpr std::uint16_t kOwnParagraphs = 0x1000;
constexpr std::uint8_t kExec = 0x4B;
constexpr std::uint8_t kLoadAndRun = 0x00;
constexpr std::uint8_t kReturnCode = 0x4D;
constexpr std::uint8_t kCarriageReturn = 13;

// What function 4B00h takes: the environment (0: a copy of this one), the
// command tail and the two FCBs, as far pointers.
struct [[gnu::packed]] ExecParameters {
  std::uint16_t environment = 0;
  std::uint16_t tailOffset = 0;
  std::uint16_t tailSegment = 0;
  std::uint16_t fcb1Offset = 0;
  std::uint16_t fcb1Segment = 0;
  std::uint16_t fcb2Offset = 0;
  std::uint16_t fcb2Segment = 0;
};

}  // namespace

void leaveMemoryForChild() {
  Registers registers = registersFor(kResizeMemory);
  registers.bx = kOwnParagraphs;
  callDos(registers);
}

// DOS 3 and later give the caller back its own stack when the child ends
// (only DOS 2 lost SS and SP here), so the DOS layer's call, which keeps
// every other register on that stack, serves for the exec too.
Answer execute(const char* program, const ChildTail& tail) {
  ExecParameters parameters;
  parameters.tailOffset = offsetOf(tail.data());
  std::uint16_t segment = programSegment();
  parameters.tailSegment = segment;
  parameters.fcb1Offset = 0x5C;
  parameters.fcb1Segment = segment;
  parameters.fcb2Offset = 0x6C;
  parameters.fcb2Segment = segment;
  Registers registers = registersFor(kExec, kLoadAndRun);
  registers.dx = offsetOf(program);
  registers.bx = offsetOf(&parameters);
  callDos(registers);
  if (carrySet(registers)) return {0, registers.ax};
  return {registers.ax, 0};
}

std::uint16_t childEnding() {
  Registers registers = registersFor(kReturnCode);
  callDos(registers);
  return registers.ax;
}

// The tail that the program gets: what follows its name in this one's.
ChildTail childTail(std::string_view ownTail, std::string_view programWord) {
  std::size_t start = static_cast<std::size_t>(
      programWord.data() + programWord.size() - ownTail.data());
  std::string_view rest(ownTail.data() + start, ownTail.size() - start);
  ChildTail tail{};
  tail[0] = static_cast<char>(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) tail[i + 1] = rest[i];
  tail[rest.size() + 1] = static_cast<char>(kCarriageReturn);
  return tail;
}

}  // namespace quipstow::dos
