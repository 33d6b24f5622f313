// VECTEST.COM, the probe of what the DOS layer takes over and puts back: the
// break key's, the BIOS's Ctrl-Break and the critical-error handler's
// vectors and the system's break checking. It raises the interrupts itself,
// as DOSBox never calls them: the critical-error handler must answer Fail
// and keep the device-error number, the break key's must call the
// program's action, Ctrl-Break's must leave a break key to find and no
// more, and the keys it leaves must go with the drop.
// Writes what went wrong on its console and ends with 1, else ends with 0.

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kDriveNotReady = 2;
constexpr std::uint8_t kFail = 3;
// AH of a critical error on a disk write that allows Fail.
constexpr std::uint16_t kDiskWriteError = 0x3900;

bool breakActionCalled = false;
bool allWell = true;

void onBreakKey() { breakActionCalled = true; }

void expect(bool holds, std::string_view what) {
  if (holds) return;
  allWell = false;
  writeText(kConsoleHandle, what);
  writeText(kConsoleHandle, "\r\n");
}

bool same(Vector a, Vector b) {
  return a.offset == b.offset && a.segment == b.segment;
}

std::uint8_t raiseCriticalError(std::uint16_t deviceError) {
  std::uint16_t ax = kDiskWriteError;
  asm volatile("int $0x24" : "+a"(ax) : "D"(deviceError) : "memory");
  return static_cast<std::uint8_t>(ax & 0xFF);
}

[[noreturn]] void probe() {
  setBreakChecking(true);
  Vector breakVector = interruptVector(kBreakVector);
  Vector criticalErrorVector = interruptVector(kCriticalErrorVector);
  Vector controlBreakVector = interruptVector(kControlBreakVector);

  takeOverBreakAndDeviceErrors(onBreakKey);
  expect(!breakChecking(), "break checking still on");
  expect(interruptVector(kBreakVector).segment == programSegment(),
         "int 23h not taken over");
  expect(interruptVector(kCriticalErrorVector).segment == programSegment(),
         "int 24h not taken over");
  expect(interruptVector(kControlBreakVector).segment == programSegment(),
         "int 1Bh not taken over");
  expect(!breakKeyWaiting(), "a break key seen before any was pressed");
  asm volatile("int $0x1B" : : : "memory");
  expect(breakKeyWaiting(), "int 1Bh leaves no break key to find");
  expect(!breakActionCalled, "int 1Bh calls the action from the interrupt");
  dropKeystrokes();
  expect(!keystrokeWaiting(), "keystrokes left after the drop");
  expect(raiseCriticalError(kDriveNotReady) == kFail,
         "int 24h answers other than Fail");
  expect(lastDeviceError() == kDriveNotReady, "device error not kept");
  asm volatile("int $0x23" : : : "memory");
  expect(breakActionCalled, "int 23h does not call the action");

  putBackBreakAndDeviceErrors();
  expect(breakChecking(), "break checking not put back");
  expect(same(interruptVector(kBreakVector), breakVector),
         "int 23h not put back");
  expect(same(interruptVector(kCriticalErrorVector), criticalErrorVector),
         "int 24h not put back");
  expect(same(interruptVector(kControlBreakVector), controlBreakVector),
         "int 1Bh not put back");
  endProcess(allWell ? 0 : 1);
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::probe(); }
