#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix/system_calls.h"
#include "support/call_fault_plan.h"

namespace quipstow::testing {

// The kinds of system call, one for each entry of SystemCalls, named as
// the entry is.
enum class SystemCall {
#define QUIPSTOW_SYSTEM_CALL_KIND(name, Result, parameters, host) name,
  QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_SYSTEM_CALL_KIND)
#undef QUIPSTOW_SYSTEM_CALL_KIND
};
inline constexpr std::size_t kSystemCallKinds = 0
#define QUIPSTOW_SYSTEM_CALL_COUNT(name, Result, parameters, host) +1
    QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_SYSTEM_CALL_COUNT);
#undef QUIPSTOW_SYSTEM_CALL_COUNT
// The table holds the listed calls and nothing else.
static_assert(sizeof(SystemCalls) == kSystemCallKinds * sizeof(void (*)()));

// "open", "renameWithoutReplacing": the entry's name in SystemCalls.
std::string nameOf(SystemCall call);

// A table of system calls for the POSIX file services that passes every call
// on to another table (the host's by default), logs each one, and makes the
// chosen ones fail with a chosen errno, as a file system that fails them
// would. A failing call does nothing, except close and closedir, which give
// the descriptor up all the same, as the system's calls do; failing with
// EINTR, it is a call that a signal interrupted. A transfer (read, write,
// pread, pwrite) may also be cut short, as a signal or a full pipe cuts it.
// Its table serves while it lives; one may live at a time. Which calls fail is
// told through the plan it is.
class SystemCallFaults
    : public CallFaultPlan<SystemCall, kSystemCallKinds, int> {
 public:
  explicit SystemCallFaults(const SystemCalls& inner = hostSystemCalls());
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  const SystemCalls& calls() const { return calls_; }
  // For each call of the log, whether the ending signals were held while it
  // was made.
  const std::vector<bool>& endingSignalsHeld() const {
    return endingSignalsHeld_;
  }

  // What becomes of the call now being made; for the table's entries.
  enum class Fate { kPassed, kFailed, kShortened };
  static Fate fateNow(SystemCall call, int& error);
  static const SystemCalls& inner();

 private:
  SystemCalls inner_;
  SystemCalls calls_;
  std::vector<bool> endingSignalsHeld_;
};

}  // namespace quipstow::testing
