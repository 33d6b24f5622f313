// BRKTEST.COM: QUIPSTOW.COM with the break key pressed as its run begins,
// for DOSBox, which never calls int 23h itself: the request stays until the
// run's end, which then writes ^C and ends with status 255.

#include "app/dos_program.h"
#include "platform/console_host.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/start.h"

extern "C" void dosMain() {
  quipstow::dos::takeOverBreakAndDeviceErrors(
      quipstow::ConsoleHost::breakKeyPressed);
  asm volatile("int $0x23" : : : "memory");
  quipstow::dos::runProgram();
}
