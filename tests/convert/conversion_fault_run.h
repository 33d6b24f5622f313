#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/faulty_file_system.h"
#include "support/native_file_system.h"

namespace quipstow::testing {

// Where the calls of a run are left by the child that made them.
inline constexpr const char* kCallLogName = "calls.log";

// The calls, as FaultyFileSystem logs them, that `conversion` makes on the
// files as they are when nothing fails. The run goes on in a child, so a
// conversion that fails after all can't end the test's process.
inline std::vector<std::string> callsOfAGoodRun(
    const std::function<void(Platform&)>& conversion) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  ChildOutcome outcome = runInChild(files, [&](Platform& platform) {
    conversion(platform);
    std::ofstream log(kCallLogName);
    for (const std::string& call : files.log()) log << call << '\n';
  });
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.console;
  std::vector<std::string> calls;
  std::ifstream log(kCallLogName);
  for (std::string call; std::getline(log, call);) calls.push_back(call);
  std::remove(kCallLogName);
  return calls;
}

// The number FaultyFileSystem gives the `occurrence`-th call logged as
// `entry` (counted from 1), or 0 when the run makes no such call.
inline int callNumber(const std::vector<std::string>& calls,
                      const std::string& entry, int occurrence = 1) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == entry && --occurrence == 0) return static_cast<int>(i + 1);
  }
  return 0;
}

// The number of the last call logged as `entry`, or 0.
inline int lastCallNumber(const std::vector<std::string>& calls,
                          const std::string& entry) {
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1] == entry) return static_cast<int>(i);
  }
  return 0;
}

// Runs `conversion` in a child on the real files, with the call numbered
// `failingCall` failing as told.
inline ChildOutcome runWithFault(
    int failingCall, IoCode code, FaultKind kind,
    const std::function<void(Platform&)>& conversion) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  files.failCall(failingCall, code, kind);
  return runInChild(files, conversion);
}

}  // namespace quipstow::testing
