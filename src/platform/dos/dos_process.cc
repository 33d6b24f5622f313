#include "platform/dos/dos_process.h"

#include "platform/dos/dos_calls.h"
#include "platform/dos/far_memory.h"

using BreakAction = void (*)();

extern "C" {
// What the two handlers share with the program. The handlers reach them
// through CS, whatever DS holds when DOS calls them.
BreakAction quipstowBreakAction = nullptr;
std::uint16_t quipstowDeviceErrorWord = 0;
std::uint8_t quipstowBreakKeyHit = 0;
void quipstowBreakHandler();
void quipstowCriticalErrorHandler();
void quipstowBreakKeyHandler();
}

// DOS calls int 23h from inside a call of the program, on the program's
// stack, with the registers of that call: the handler saves them all, sets
// the program's segment and a clear direction flag for the compiled action,
// and returns with IRET, which lets DOS go on with the call.
//
// DOS calls int 24h with the device-error number in the low byte of DI; the
// handler keeps it and answers 3, Fail. Every register but AL stays.
asm(R"(
  .text
  .globl quipstowBreakHandler
quipstowBreakHandler:
  pushal
  pushw %ds
  pushw %es
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  cld
  calll *%cs:quipstowBreakAction
  popw %es
  popw %ds
  popal
  iretw

  .globl quipstowCriticalErrorHandler
quipstowCriticalErrorHandler:
  movw %di, %cs:quipstowDeviceErrorWord
  movb $3, %al
  iretw

  .globl quipstowBreakKeyHandler
quipstowBreakKeyHandler:
  movb $1, %cs:quipstowBreakKeyHit
  pushw %ax
  pushw %cx
  movb $0x05, %ah
  movw $0x2E03, %cx
  int $0x16
  popw %cx
  popw %ax
  iretw
)");

// The BIOS calls int 1Bh on Ctrl-Break from inside the keyboard's
// interrupt, at any moment, where no DOS call may be made: the handler
// above only records the press and puts a Ctrl-C keystroke (scan code 2Eh,
// character 3) in the keyboard's buffer with int 16h function 05h. So both
// keys end up as a Ctrl-C waiting there, which DOS takes for the break key
// when it reads the console (raising int 23h even with break checking off),
// and which breakKeyWaiting() finds in the buffer at any other time.

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kDeviceErrorMask = 0x0F;

// The keyboard's buffer in the BIOS data area: a ring of words, each a
// keystroke's character (low byte) and scan code, from the head to the
// tail, between the start and the end that the BIOS keeps.
constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kKeyboardHead = 0x1A;
constexpr std::uint16_t kKeyboardTail = 0x1C;
constexpr std::uint16_t kKeyboardStart = 0x80;
constexpr std::uint16_t kKeyboardEnd = 0x82;
// Where a BIOS that keeps no start and end has its buffer.
constexpr std::uint16_t kClassicKeyboardStart = 0x1E;
constexpr std::uint16_t kClassicKeyboardEnd = 0x3E;
// The BIOS's own record of a Ctrl-Break, which DOS reads as a break key
// still to be acted on.
constexpr std::uint16_t kBreakFlag = 0x71;
constexpr std::uint8_t kBreakPressed = 0x80;
constexpr std::uint16_t kCharacterMask = 0xFF;
constexpr std::uint16_t kControlC = 0x03;
// More keystrokes than any buffer holds: a bound on a walk along it, and on
// the keys read away from it while one is held down.
constexpr int kMaxKeystrokes = 128;

struct SystemState {
  bool takenOver = false;
  bool breakChecking = false;
  Vector breakVector;
  Vector criticalErrorVector;
  Vector controlBreakVector;
};

SystemState saved;

std::uint16_t handlerOffset(void (*handler)()) {
  return offsetOf(reinterpret_cast<const void*>(handler));
}

void clearBiosDataBits(std::uint16_t offset, std::uint8_t bits) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "andb %[keep], %%es:(%w[offset])\n\t"
      "popw %%es"
      :
      : [segment] "r"(kBiosDataSegment), [offset] "b"(offset),
        [keep] "qi"(static_cast<std::uint8_t>(~bits))
      : "memory");
}

std::uint16_t biosDataWord(std::uint16_t offset) {
  return farWord(kBiosDataSegment, offset);
}

bool controlCTypedAhead() {
  std::uint16_t start = biosDataWord(kKeyboardStart);
  std::uint16_t end = biosDataWord(kKeyboardEnd);
  if (start >= end) {
    start = kClassicKeyboardStart;
    end = kClassicKeyboardEnd;
  }
  std::uint16_t key = biosDataWord(kKeyboardHead);
  std::uint16_t tail = biosDataWord(kKeyboardTail);
  for (int walked = 0; key != tail && walked < kMaxKeystrokes; ++walked) {
    if ((biosDataWord(key) & kCharacterMask) == kControlC) return true;
    key = static_cast<std::uint16_t>(key + 2);
    if (key >= end) key = start;
  }
  return false;
}

// Int 16h function 10h: reads a keystroke.
void readKeystroke() {
  std::uint16_t ax = 0x1000;
  asm volatile("int $0x16" : "+a"(ax) : : "memory");
}

}  // namespace

void takeOverBreakAndDeviceErrors(void (*onBreakKey)()) {
  quipstowBreakAction = onBreakKey;
  saved.breakChecking = breakChecking();
  saved.breakVector = interruptVector(kBreakVector);
  saved.criticalErrorVector = interruptVector(kCriticalErrorVector);
  saved.controlBreakVector = interruptVector(kControlBreakVector);
  saved.takenOver = true;
  setInterruptVector(
      kCriticalErrorVector,
      programVector(handlerOffset(quipstowCriticalErrorHandler)));
  setInterruptVector(kBreakVector,
                     programVector(handlerOffset(quipstowBreakHandler)));
  setInterruptVector(kControlBreakVector,
                     programVector(handlerOffset(quipstowBreakKeyHandler)));
  setBreakChecking(false);
}

// Int 16h function 11h: whether a keystroke waits (ZF clear).
bool keystrokeWaiting() {
  std::uint16_t ax = 0x1100;
  bool none = false;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

bool breakKeyWaiting() {
  return quipstowBreakKeyHit != 0 || controlCTypedAhead();
}

void dropKeystrokes() {
  for (int read = 0; keystrokeWaiting() && read < kMaxKeystrokes; ++read) {
    readKeystroke();
  }
  clearBiosDataBits(kBreakFlag, kBreakPressed);
}

std::uint8_t lastDeviceError() {
  return static_cast<std::uint8_t>(quipstowDeviceErrorWord & kDeviceErrorMask);
}

// The break setting goes back first, while a break key pressed meanwhile
// still only leaves its request, which nobody acts on any more.
void putBackBreakAndDeviceErrors() {
  if (!saved.takenOver) return;
  setBreakChecking(saved.breakChecking);
  setInterruptVector(kControlBreakVector, saved.controlBreakVector);
  setInterruptVector(kCriticalErrorVector, saved.criticalErrorVector);
  setInterruptVector(kBreakVector, saved.breakVector);
  saved.takenOver = false;
}

void endProcess(std::uint8_t status) {
  putBackBreakAndDeviceErrors();
  exitProcess(status);
}

}  // namespace quipstow::dos
