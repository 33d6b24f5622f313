#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix/system_calls.h"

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
// Its table serves while it lives; one may live at a time.
class SystemCallFaults {
 public:
  explicit SystemCallFaults(const SystemCalls& inner = hostSystemCalls());
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The `occurrence`-th call (from 1) of the kind fails with `error`.
  void failCall(SystemCall call, int occurrence, int error);
  // Every call of the kind fails with `error`, as where a file system lacks
  // the service.
  void failEvery(SystemCall call, int error);
  // The call numbered `number` (from 1, of all kinds) fails with `error`.
  void failNumber(int number, int error);
  // That call and every later one fail, as a device that stays broken.
  void failFrom(int number, int error);
  // The call numbered `number`, a transfer, moves half the bytes it was
  // asked to (at least one).
  void shortenNumber(int number);

  const SystemCalls& calls() const { return calls_; }
  // Every call made so far, in order.
  const std::vector<SystemCall>& log() const { return log_; }
  // For each call of the log, whether the ending signals were held while it
  // was made.
  const std::vector<bool>& endingSignalsHeld() const {
    return endingSignalsHeld_;
  }
  int countOf(SystemCall call) const;
  // How many calls failed as told.
  int failures() const { return failures_; }

  // What becomes of the call now being made; for the table's entries.
  enum class Fate { kPassed, kFailed, kShortened };
  static Fate fateNow(SystemCall call, int& error);
  static const SystemCalls& inner();

 private:
  struct Fault {
    int occurrence = 0;  // 0: none; -1: every call
    int error = 0;
  };

  SystemCalls inner_;
  SystemCalls calls_;
  std::array<Fault, kSystemCallKinds> faults_{};
  int failingNumber_ = 0;
  int lastFailingNumber_ = 0;
  int failingNumberError_ = 0;
  int shortNumber_ = 0;
  std::vector<SystemCall> log_;
  std::vector<bool> endingSignalsHeld_;
  std::array<int, kSystemCallKinds> counts_{};
  int failures_ = 0;
};

}  // namespace quipstow::testing
