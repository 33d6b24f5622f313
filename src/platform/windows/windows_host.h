#pragma once

#include "platform/host.h"

namespace quipstow {

// The console is the standard error handle, written directly and
// unbuffered; the break key is Ctrl-C or Ctrl-Break.
class WindowsHost final : public Host {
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

  void writeConsoleLine(std::string_view text) override;

 protected:
  void end(unsigned code) override;

 private:
  void actOnBreakRequest();
  void writeAll(std::string_view bytes);

  void* console_;
};

}  // namespace quipstow
