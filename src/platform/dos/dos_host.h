#pragma once

#include "platform/console_host.h"

namespace quipstow {

// The console is handle 2, which COMMAND.COM never redirects, so that a
// redirected standard output captures none of it; the break key is
// Ctrl-Break or Ctrl-C, through the handlers of dos_process.h and what
// waits in the keyboard's buffer.
class DosHost final : public ConsoleHost {
 public:
  DosHost() = default;

 protected:
  void writeConsole(std::string_view bytes) override;
  void discardTypedAhead() override;
  void exitProcess(unsigned status) override;
  void lookForBreakKey() override;
};

}  // namespace quipstow
