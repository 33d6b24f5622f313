#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"

namespace quipstow::testing {

// The calls, as FaultyFileSystem logs them, that `conversion` makes on the
// files as they are when nothing fails.
inline std::vector<std::string> callsOfAGoodRun(
    const std::function<void(Platform&)>& conversion) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  InProcessRun run = runInProcess(files, conversion);
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  return run.calls;
}

// Runs `conversion` on the real files, with the call numbered `failingCall`
// failing as told.
inline InProcessRun runWithFault(
    int failingCall, IoCode code, FaultKind kind,
    const std::function<void(Platform&)>& conversion) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  files.failCall(failingCall, code, kind);
  return runInProcess(files, conversion);
}

}  // namespace quipstow::testing
