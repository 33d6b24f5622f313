// The first code of every .COM of the DOS build. DOS starts it at offset
// 0x100 with the segment registers on the program's segment and SP near its
// top; the upper halves of the 32-bit registers hold whatever they held.
// The compiler's code addresses through ESP and EBP, so ESP's upper half is
// cleared first. The zeroed data are not part of the file, so they are
// cleared here; the stack then runs down from the segment's top to
// __stack_floor.

#include "platform/dos/start.h"

namespace {

// DOS's own code for a program that finds too little memory.
constexpr unsigned kInsufficientMemory = 8;

}  // namespace

extern "C" {

using Initializer = void (*)();
extern const Initializer __init_array_start[];
extern const Initializer __init_array_end[];

[[noreturn]] void quipstowDosStart() {
  for (const Initializer* run = __init_array_start; run != __init_array_end;
       ++run) {
    (*run)();
  }
  dosMain();
}

[[noreturn]] void quipstowNoMemory() {
  asm volatile("int $0x21" : : "a"(0x4C00U | kInsufficientMemory));
  __builtin_unreachable();
}

}  // extern "C"

asm(R"(
  .section .startup, "ax"
  .globl _start
_start:
  cld
  movzwl %sp, %esp
  cmpl $__stack_floor, %esp
  jb 1f
  movl $__bss_start, %edi
  movl $__bss_end, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  calll quipstowDosStart
1:
  calll quipstowNoMemory
  .text
)");
