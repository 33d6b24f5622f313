#pragma once

#include <cstdlib>
#include <string_view>

#include "platform/io_code.h"

namespace quipstow {

// The console, the break key and the end of the process. As in FileSystem,
// no call is pure virtual; every host overrides them.
class Host {
 public:
  // Writes one line and a CR LF on the console; the line is out before the
  // next step runs. A pending break request is acted on right after it.
  virtual void writeConsoleLine(std::string_view /*text*/) {}

  // Ends the process at once with the code's low 8 bits as its exit status,
  // closing nothing and flushing nothing of the program's own. A pending
  // break request ends it with "^C" and status 255 instead.
  [[noreturn]] void endProcess(unsigned code) {
    end(code);
    std::abort();  // an end that returned would let the run go on
  }

 protected:
  Host() = default;
  // Never destroyed through this interface (see FileSystem).
  ~Host() = default;

  virtual void end(unsigned /*code*/) {}
};

}  // namespace quipstow
