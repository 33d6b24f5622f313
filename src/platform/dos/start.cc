// The first code of every .COM of the DOS build. DOS starts it at offset
// 0x100 with the segment registers on the program's segment; the upper
// halves of the 32-bit registers hold whatever they held.
//
// The entry is 8086 code up to the point where it knows it may go on, so
// that any PC can say why the program does not run: it first puts the
// stack at the top of the program's memory block (some DOSes start every
// .COM with SP at the segment's top whatever the block's size, so that the
// first push would land past the block), then checks for a 386 and for
// MS-DOS 3.3, whose services the program calls, and then that the block
// holds code, data, the zeroed data and the stack. Each refusal writes one
// line and ends the process before anything of the system is changed.
//
// Past those checks it is 386 code: the compiler's code addresses through
// ESP and EBP, so ESP's upper half is cleared, and the zeroed data, which
// are not part of the file, are cleared; the stack then runs down from the
// block's top, or the segment's where the block is larger.

#include "platform/dos/start.h"

extern "C" {

using Initializer = void (*)();
// The bounds of the constructors' table, named by the linker.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern const Initializer __init_array_start[];
extern const Initializer __init_array_end[];
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

[[noreturn]] void quipstowDosStart() {
  for (const Initializer* run = __init_array_start; run != __init_array_end;
       ++run) {
    (*run)();
  }
  dosMain();
}

}  // extern "C"

// The end of the memory block is the paragraph at offset 2 of the program
// segment prefix. The flags test: an 8086 or 80186 keeps bits 12 to 15 of
// FLAGS set, a 286 in real mode keeps them clear; a 386 lets the program
// set bits 12 to 14 (in virtual-8086 mode at least bit 14).
//
// DOS 1 has neither function 4Ch nor a status, so a refusal there ends with
// int 20h. The status of a refusal is 11, DOS's code for a program of an
// invalid format; too little memory is DOS's 8.
asm(R"(
  .section .startup, "ax"
  .code16
  .globl _start
_start:
  cld
  movw 2, %ax
  movw %cs, %bx
  subw %bx, %ax
  cmpw $0x1000, %ax
  jae 1f
  movb $4, %cl
  shlw %cl, %ax
  movw %ax, %sp
1:
  pushfw
  popw %ax
  movw %ax, %cx
  andw $0x0FFF, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  andw $0xF000, %ax
  cmpw $0xF000, %ax
  je .Lnot386
  movw %cx, %ax
  orw $0x7000, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  pushw %cx
  popfw
  testw $0x7000, %ax
  jz .Lnot386

  movw $0x3000, %ax
  int $0x21
  xchgb %al, %ah
  cmpw $0x031E, %ax
  jb .LoldDos

  movw 2, %ax
  movw %cs, %bx
  subw %bx, %ax
  cmpw $__memory_paragraphs, %ax
  jae .LentryOf386

  movw $2, %bx
  movw $.LnoMemoryLine, %dx
  movw $.LnoMemoryLineEnd - .LnoMemoryLine, %cx
  movb $0x40, %ah
  int $0x21
  movw $0x4C08, %ax
  int $0x21

.Lnot386:
  movw $.LneedOf386, %dx
  jmp .Lrefuse
.LoldDos:
  movw $.LneedOfDos, %dx
.Lrefuse:
  movb $0x09, %ah
  int $0x21
  movw $0x3000, %ax
  int $0x21
  cmpb $2, %al
  jb 2f
  movw $0x4C0B, %ax
  int $0x21
2:
  int $0x20

  .code16gcc
  .globl quipstowEntryOf386
quipstowEntryOf386:
.LentryOf386:
  movzwl %sp, %esp
  movl $__bss_start, %edi
  movl $__bss_end, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  calll quipstowDosStart

.LneedOf386:
  .ascii "QUIPSTOW needs a 386 or later.\r\n$"
.LneedOfDos:
  .ascii "QUIPSTOW needs MS-DOS 3.3 or later.\r\n$"
.LnoMemoryLine:
  .ascii "Error 8 halting!\r\n"
.LnoMemoryLineEnd:
  .text
)");
