/*
 * Installs the break-key and device-error handling first, so that it covers the program's run.
 */
#include "app/dos_program.h"
#include "platform/console_host.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/start.h"

extern "C" void dosMain() {
  quipstow::dos::takeOverBreakAndDeviceErrors(
      quipstow::ConsoleHost::breakKeyPressed);
  quipstow::dos::runProgram();
}
