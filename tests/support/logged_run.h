#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_file_system.h"

namespace quipstow::testing {

// How a run in a child went: the file calls it made up to its end, as
// FaultyFileSystem logs them, and its console apart from them.
struct LoggedRun {
  std::vector<std::string> calls;
  std::string console;
  int exitStatus = -1;  // -1 after a signal
  // Where the console lines came among the calls: each console line is
  // preceded in `transcript` by the calls made before it.
  std::vector<std::string> transcript;
};

// Runs `body` in a forked child on `files` (whose chosen call fails, as set
// before the run). The calls are passed to the parent before each console
// line and at the end of the process, so a run that fails still tells what
// it did up to its failure.
LoggedRun runLogged(FaultyFileSystem& files,
                    const std::function<void(Platform&)>& body);

// The number FaultyFileSystem gives the `occurrence`-th (from 1) call logged
// as `entry`, or 0 when there is no such call.
int callNumber(const std::vector<std::string>& calls, const std::string& entry,
               int occurrence = 1);

}  // namespace quipstow::testing
