#pragma once

#include <array>

#include "platform/console_host.h"

namespace quipstow {

// Which of the standard streams 0, 1 and 2 the caller had left closed.
using ClosedStreams = std::array<bool, 3>;

// The console is the standard error stream, written directly and unbuffered;
// the break key is SIGINT (Ctrl-C).
class PosixHost final : public ConsoleHost {
 public:
  explicit PosixHost(int consoleDescriptor);

  // Opens /dev/null on each of the descriptors 0, 1 and 2 that the caller
  // left closed, so that no file of the run can become the console or a
  // caller's stream, and tells which they were.
  static ClosedStreams openStandardDescriptors();

  // Makes SIGINT the break key unless the caller ignored it, makes a
  // file-size limit fail the write instead of killing the process, gives
  // SIGPIPE back its default, so that a reader that goes away ends the run as
  // it ends other filters, and lets the signals that end the process wait for
  // a step on a disk file.
  static void takeOverSignals();

 protected:
  void writeConsole(std::string_view bytes) override;
  void discardTypedAhead() override;
  void exitProcess(unsigned status) override;

 private:
  int console_;
};

}  // namespace quipstow
