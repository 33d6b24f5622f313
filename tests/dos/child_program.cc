#include "dos/child_program.h"

#include <cstdint>

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kExec = 0x4B;
constexpr std::uint8_t kLoadAndRun = 0x00;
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

// Function 4B00h. The start-up code of a DOS 2 child may leave SS and SP
// anywhere, so both are put back from what was saved before the call.
extern "C" std::uint32_t quipstowExecStack;
std::uint32_t quipstowExecStack = 0;
extern "C" [[gnu::regparm(0)]] void quipstowExec(Registers* registers);
asm(R"(
  .text
  .globl quipstowExec
quipstowExec:
  pushal
  movl 36(%esp), %ebp
  pushw %ds
  pushw %es
  pushl %ebp
  movl %esp, %cs:quipstowExecStack
  movw 0(%ebp), %ax
  movw 2(%ebp), %bx
  movw 6(%ebp), %dx
  movw 14(%ebp), %es
  movw 12(%ebp), %ds
  int $0x21
  movw %cs, %bx
  movw %bx, %ss
  movl %cs:quipstowExecStack, %esp
  popl %ebp
  movw %ax, 0(%ebp)
  pushfw
  popw 16(%ebp)
  popw %es
  popw %ds
  popal
  retl
)");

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
  quipstowExec(&registers);
  if (carrySet(registers)) return {0, registers.ax};
  return {registers.ax, 0};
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
