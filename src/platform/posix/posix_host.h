#pragma once

#include "platform/host.h"

namespace quipstow {

// The console is the standard error stream, written directly and unbuffered;
// the break key is SIGINT (Ctrl-C).
class PosixHost final : public Host {
 public:
  explicit PosixHost(int consoleDescriptor);

  // Makes SIGINT leave a break request instead of ending the process, and
  // makes a file-size limit fail the write instead of killing the process.
  static void takeOverSignals();

  void writeConsoleLine(std::string_view text) override;

 protected:
  void end(unsigned code) override;

 private:
  void actOnBreakRequest();
  void writeAll(std::string_view bytes);

  int console_;
};

}  // namespace quipstow
