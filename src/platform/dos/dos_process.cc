#include "platform/dos/dos_process.h"

#include "platform/dos/dos_calls.h"

using BreakAction = void (*)();

extern "C" {
// What the two handlers share with the program. The handlers reach them
// through CS, whatever DS holds when DOS calls them.
BreakAction quipstowBreakAction = nullptr;
std::uint16_t quipstowDeviceErrorWord = 0;
void quipstowBreakHandler();
void quipstowCriticalErrorHandler();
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
)");

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kDeviceErrorMask = 0x0F;

struct SystemState {
  bool takenOver = false;
  bool breakChecking = false;
  Vector breakVector;
  Vector criticalErrorVector;
};

SystemState saved;

std::uint16_t handlerOffset(void (*handler)()) {
  return offsetOf(reinterpret_cast<const void*>(handler));
}

}  // namespace

void takeOverBreakAndDeviceErrors(void (*onBreakKey)()) {
  quipstowBreakAction = onBreakKey;
  saved.breakChecking = breakChecking();
  saved.breakVector = interruptVector(kBreakVector);
  saved.criticalErrorVector = interruptVector(kCriticalErrorVector);
  saved.takenOver = true;
  setInterruptVector(
      kCriticalErrorVector,
      programVector(handlerOffset(quipstowCriticalErrorHandler)));
  setInterruptVector(kBreakVector,
                     programVector(handlerOffset(quipstowBreakHandler)));
  setBreakChecking(false);
}

std::uint8_t lastDeviceError() {
  return static_cast<std::uint8_t>(quipstowDeviceErrorWord & kDeviceErrorMask);
}

// The break setting goes back first, while a break key pressed meanwhile
// still only leaves its request, which nobody acts on any more.
void putBackBreakAndDeviceErrors() {
  if (!saved.takenOver) return;
  setBreakChecking(saved.breakChecking);
  setInterruptVector(kCriticalErrorVector, saved.criticalErrorVector);
  setInterruptVector(kBreakVector, saved.breakVector);
  saved.takenOver = false;
}

void endProcess(std::uint8_t status) {
  putBackBreakAndDeviceErrors();
  exitProcess(status);
}

}  // namespace quipstow::dos
