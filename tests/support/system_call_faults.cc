/*
 * Builds a table of system calls whose entries ask a fault plan what to do before they turn to an
 * inner table. The entries are plain function pointers that carry no object, so they find the live
 * SystemCallFaults through one pointer, set by the constructor and cleared by the destructor. Each
 * call is logged and judged by fateNow, then passed on, cut short, or failed with errno set. The
 * table must not be called once its object is gone.
 */
#include "support/system_call_faults.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <type_traits>

#include "platform/posix/ending_signals.h"

namespace quipstow::testing {
namespace {

SystemCallFaults* active = nullptr;

template <typename Result>
Result failed() {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return Result(-1);
  }
}

constexpr bool isTransfer(SystemCall call) {
  return call == SystemCall::read || call == SystemCall::write ||
         call == SystemCall::pread || call == SystemCall::pwrite;
}

// The table entry for `kCall`: the inner table's call, unless it fails or is
// cut short now. A transfer's third argument is its count of bytes.
template <SystemCall kCall, auto kMember, typename Result, typename... Args>
Result interposed(Args... args) {
  int error = 0;
  SystemCallFaults::Fate fate = SystemCallFaults::fateNow(kCall, error);
  const SystemCalls& inner = SystemCallFaults::inner();
  if constexpr (isTransfer(kCall)) {
    if (fate == SystemCallFaults::Fate::kShortened) {
      std::tuple<Args...> shortened(args...);
      std::size_t& count = std::get<2>(shortened);
      // Asks for at least 1 byte, since a read of none would look like the end of the file: 64
      // becomes 32, 1 stays 1.
      count = std::max<std::size_t>(1, count / 2);
      return std::apply(inner.*kMember, shortened);
    }
  }
  // A call that is no transfer can't be cut short, so kShortened passes it on whole.
  if (fate != SystemCallFaults::Fate::kFailed) return (inner.*kMember)(args...);
  if constexpr (kCall == SystemCall::close || kCall == SystemCall::closedir) {
    (inner.*kMember)(args...);
  }
  // Set after the inner close, which may change errno itself.
  errno = error;
  return failed<Result>();
}

// The unused parameter lets the compiler deduce Result and Args from the entry, so the wrapper's
// signature matches it exactly.
template <SystemCall kCall, auto kMember, typename Result, typename... Args>
auto interposer(Result (*SystemCalls::*)(Args...)) {
  return &interposed<kCall, kMember, Result, Args...>;
}

constexpr const char* kNames[kSystemCallKinds] = {
#define QUIPSTOW_SYSTEM_CALL_NAME(name, Result, parameters, host) #name,
    QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_SYSTEM_CALL_NAME)
#undef QUIPSTOW_SYSTEM_CALL_NAME
};

std::size_t indexOf(SystemCall call) { return static_cast<std::size_t>(call); }

}  // namespace

std::string nameOf(SystemCall call) { return kNames[indexOf(call)]; }

SystemCallFaults::SystemCallFaults(const SystemCalls& inner)
    : inner_(inner), calls_(inner) {
  if (active != nullptr) std::abort();
  active = this;
#define QUIPSTOW_INTERPOSE(name, Result, parameters, host) \
  calls_.name =                                            \
      interposer<SystemCall::name, &SystemCalls::name>(&SystemCalls::name);
  QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_INTERPOSE)
#undef QUIPSTOW_INTERPOSE
}

SystemCallFaults::~SystemCallFaults() { active = nullptr; }

SystemCallFaults::Fate SystemCallFaults::fateNow(SystemCall call, int& error) {
  SystemCallFaults& self = *active;
  // Noted before the fate is known, so that failed calls get an entry too.
  self.endingSignalsHeld_.push_back(EndingSignals::held());
  // Failure goes first: shortensNow is asked only about a call that doesn't fail.
  if (self.failsNow(call, error)) return Fate::kFailed;
  return self.shortensNow() ? Fate::kShortened : Fate::kPassed;
}

const SystemCalls& SystemCallFaults::inner() { return active->inner_; }

}  // namespace quipstow::testing
