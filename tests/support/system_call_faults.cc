#include "support/system_call_faults.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <type_traits>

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

// The table entry for `kCall`: the inner table's call, unless it fails now.
template <SystemCall kCall, auto kMember, typename Result, typename... Args>
Result interposed(Args... args) {
  int error = 0;
  if (!SystemCallFaults::failsNow(kCall, error)) {
    return (SystemCallFaults::inner().*kMember)(args...);
  }
  if constexpr (kCall == SystemCall::kClose || kCall == SystemCall::kClosedir) {
    (SystemCallFaults::inner().*kMember)(args...);
  }
  errno = error;
  return failed<Result>();
}

template <SystemCall kCall, auto kMember, typename Result, typename... Args>
auto interposer(Result (*SystemCalls::*)(Args...)) {
  return &interposed<kCall, kMember, Result, Args...>;
}

#define QUIPSTOW_INTERPOSE(table, kind, member) \
  (table).member =                              \
      interposer<SystemCall::kind, &SystemCalls::member>(&SystemCalls::member)

constexpr const char* kNames[kSystemCallKinds] = {
    "open",      "openUnnamed", "close",       "read",
    "write",     "pread",       "pwrite",      "ftruncate",
    "fsync",     "fstat",       "stat",        "lstat",
    "faccessat", "fchmod",      "flock",       "fcntl",
    "isatty",    "link",        "linkUnnamed", "renameWithoutReplacing",
    "unlink",    "opendir",     "readdir",     "closedir",
};

std::size_t indexOf(SystemCall call) { return static_cast<std::size_t>(call); }

}  // namespace

std::string nameOf(SystemCall call) { return kNames[indexOf(call)]; }

SystemCallFaults::SystemCallFaults(const SystemCalls& inner)
    : inner_(inner), calls_(inner) {
  if (active != nullptr) std::abort();
  active = this;
  QUIPSTOW_INTERPOSE(calls_, kOpen, open);
  QUIPSTOW_INTERPOSE(calls_, kOpenUnnamed, openUnnamed);
  QUIPSTOW_INTERPOSE(calls_, kClose, close);
  QUIPSTOW_INTERPOSE(calls_, kRead, read);
  QUIPSTOW_INTERPOSE(calls_, kWrite, write);
  QUIPSTOW_INTERPOSE(calls_, kPread, pread);
  QUIPSTOW_INTERPOSE(calls_, kPwrite, pwrite);
  QUIPSTOW_INTERPOSE(calls_, kFtruncate, ftruncate);
  QUIPSTOW_INTERPOSE(calls_, kFsync, fsync);
  QUIPSTOW_INTERPOSE(calls_, kFstat, fstat);
  QUIPSTOW_INTERPOSE(calls_, kStat, stat);
  QUIPSTOW_INTERPOSE(calls_, kLstat, lstat);
  QUIPSTOW_INTERPOSE(calls_, kFaccessat, faccessat);
  QUIPSTOW_INTERPOSE(calls_, kFchmod, fchmod);
  QUIPSTOW_INTERPOSE(calls_, kFlock, flock);
  QUIPSTOW_INTERPOSE(calls_, kFcntl, fcntl);
  QUIPSTOW_INTERPOSE(calls_, kIsatty, isatty);
  QUIPSTOW_INTERPOSE(calls_, kLink, link);
  QUIPSTOW_INTERPOSE(calls_, kLinkUnnamed, linkUnnamed);
  QUIPSTOW_INTERPOSE(calls_, kRenameWithoutReplacing, renameWithoutReplacing);
  QUIPSTOW_INTERPOSE(calls_, kUnlink, unlink);
  QUIPSTOW_INTERPOSE(calls_, kOpendir, opendir);
  QUIPSTOW_INTERPOSE(calls_, kReaddir, readdir);
  QUIPSTOW_INTERPOSE(calls_, kClosedir, closedir);
}

#undef QUIPSTOW_INTERPOSE

SystemCallFaults::~SystemCallFaults() { active = nullptr; }

void SystemCallFaults::failCall(SystemCall call, int occurrence, int error) {
  faults_[indexOf(call)] = {occurrence, error};
}

void SystemCallFaults::failEvery(SystemCall call, int error) {
  faults_[indexOf(call)] = {-1, error};
}

void SystemCallFaults::failNumber(int number, int error) {
  failingNumber_ = number;
  lastFailingNumber_ = number;
  failingNumberError_ = error;
}

void SystemCallFaults::failFrom(int number, int error) {
  failingNumber_ = number;
  lastFailingNumber_ = INT_MAX;
  failingNumberError_ = error;
}

int SystemCallFaults::countOf(SystemCall call) const {
  return counts_[indexOf(call)];
}

bool SystemCallFaults::failsNow(SystemCall call, int& error) {
  SystemCallFaults& self = *active;
  self.log_.push_back(call);
  int count = ++self.counts_[indexOf(call)];
  const Fault& fault = self.faults_[indexOf(call)];
  bool fails = false;
  if (fault.occurrence == -1 ||
      (fault.occurrence > 0 && count == fault.occurrence)) {
    fails = true;
    error = fault.error;
  }
  int number = static_cast<int>(self.log_.size());
  if (self.failingNumber_ > 0 && number >= self.failingNumber_ &&
      number <= self.lastFailingNumber_) {
    fails = true;
    error = self.failingNumberError_;
  }
  self.failures_ += fails ? 1 : 0;
  return fails;
}

const SystemCalls& SystemCallFaults::inner() { return active->inner_; }

}  // namespace quipstow::testing
