#pragma once

#include "platform/console_host.h"

namespace quipstow {

// The console is the standard error handle, written directly and
// unbuffered; the break key is Ctrl-C or Ctrl-Break.
class WindowsHost final : public ConsoleHost {
 public:
  // `console` is the Windows handle that the lines go to.
  explicit WindowsHost(void* console);

  // Makes Ctrl-C and Ctrl-Break leave a break request instead of ending the
  // process, and makes a failing device fail the call instead of asking the
  // user what to do.
  static void takeOverBreakAndDeviceErrors();

  // The console control handler: true, with a break request left, for Ctrl-C
  // and Ctrl-Break; false, which leaves the system's handling, for the rest.
  static bool onConsoleControl(unsigned long event);

 protected:
  void writeConsole(std::string_view bytes) override;
  void discardTypedAhead() override;
  void exitProcess(unsigned status) override;
  void awaitEndByHandler() override;

 private:
  void* console_;
};

}  // namespace quipstow
