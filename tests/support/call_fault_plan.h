#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <vector>

namespace quipstow::testing {

// Which calls of a table of system calls fail, and with which error: the
// n-th call of a kind, every call of a kind, or the n-th call of all kinds,
// once or from then on; and which transfer is cut short. It logs every call
// it is asked about. `Call` is the
// table's enumeration of kinds, `kKinds` their number, `Error` the system's
// type of error numbers.
template <typename Call, std::size_t kKinds, typename Error>
class CallFaultPlan {
 public:
  // The `occurrence`-th call (from 1) of the kind fails with `error`.
  void failCall(Call call, int occurrence, Error error) {
    faults_[indexOf(call)] = {occurrence, error};
  }
  // Every call of the kind fails with `error`, as where a system lacks the
  // service.
  void failEvery(Call call, Error error) {
    faults_[indexOf(call)] = {kEveryCall, error};
  }
  // The call numbered `number` (from 1, of all kinds) fails with `error`.
  void failNumber(int number, Error error) {
    failingNumber_ = number;
    lastFailingNumber_ = number;
    failingNumberError_ = error;
  }
  // That call and every later one fail, as a device that stays broken.
  void failFrom(int number, Error error) {
    failingNumber_ = number;
    lastFailingNumber_ = INT_MAX;
    failingNumberError_ = error;
  }

  // The call numbered `number`, a transfer, moves half the bytes it was
  // asked to (at least one).
  void shortenNumber(int number) { shorteningNumber_ = number; }

  // Logs the call now being made; whether it fails, and with `error` then.
  bool failsNow(Call call, Error& error) {
    log_.push_back(call);
    int count = ++counts_[indexOf(call)];
    const Fault& fault = faults_[indexOf(call)];
    bool fails = false;
    if (fault.occurrence == kEveryCall ||
        (fault.occurrence > 0 && count == fault.occurrence)) {
      fails = true;
      error = fault.error;
    }
    int number = static_cast<int>(log_.size());
    if (failingNumber_ > 0 && number >= failingNumber_ &&
        number <= lastFailingNumber_) {
      fails = true;
      error = failingNumberError_;
    }
    failures_ += fails ? 1 : 0;
    return fails;
  }

  // Whether the call just logged, a transfer that did not fail, is cut short.
  bool shortensNow() const {
    return shorteningNumber_ == static_cast<int>(log_.size());
  }

  // Every call made so far, in order.
  const std::vector<Call>& log() const { return log_; }
  int countOf(Call call) const { return counts_[indexOf(call)]; }
  // How many calls failed as told.
  int failures() const { return failures_; }

 private:
  static constexpr int kEveryCall = -1;

  struct Fault {
    int occurrence = 0;  // 0: none
    Error error{};
  };

  static std::size_t indexOf(Call call) {
    return static_cast<std::size_t>(call);
  }

  std::array<Fault, kKinds> faults_{};
  int failingNumber_ = 0;
  int lastFailingNumber_ = 0;
  Error failingNumberError_{};
  int shorteningNumber_ = 0;
  std::vector<Call> log_;
  std::array<int, kKinds> counts_{};
  int failures_ = 0;
};

}  // namespace quipstow::testing
