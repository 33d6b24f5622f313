#pragma once

#include <gtest/gtest.h>

#include <cstddef>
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

// Picks the failing call among those of a run that goes well; 0 for none.
using CallPick = std::function<int(const std::vector<std::string>& calls)>;

// The `occurrence`-th call logged as `entry`.
inline CallPick nthCall(std::string entry, int occurrence = 1) {
  return [entry = std::move(entry), occurrence](const auto& calls) {
    return callNumber(calls, entry, occurrence);
  };
}

// The last call logged as `entry`.
inline CallPick lastCall(std::string entry) {
  return [entry = std::move(entry)](const auto& calls) {
    return lastCallNumber(calls, entry);
  };
}

// The call right after the one that `pick` picks, when it is logged as
// `next`.
inline CallPick callAfter(CallPick pick, std::string next) {
  return [pick = std::move(pick), next = std::move(next)](const auto& calls) {
    int number = pick(calls);
    if (number == 0 || static_cast<std::size_t>(number) >= calls.size()) {
      return 0;
    }
    return calls[static_cast<std::size_t>(number)] == next ? number + 1 : 0;
  };
}

// The call right after the last one logged as `entry`, when it is logged
// as `next`.
inline CallPick callAfterLast(std::string entry, std::string next) {
  return callAfter(lastCall(std::move(entry)), std::move(next));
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
