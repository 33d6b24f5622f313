#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace quipstow::testing {

// How a run that ends the process ended.
struct ChildOutcome {
  int exitStatus = -1;  // the status the parent sees, or -1 after a signal
  int signal = 0;       // the signal that ended the child, if one did
  std::string console;  // every byte written on the console
};

// Runs `body` in a forked child with a Platform on `fileSystem` whose console
// is captured; the child ends with status 0 when `body` returns. Every case
// thus starts from the parent's state and may end the process as the
// program does. A child still running after a minute is ended by SIGALRM.
ChildOutcome runInChild(FileSystem& fileSystem,
                        const std::function<void(Platform&)>& body);

}  // namespace quipstow::testing
