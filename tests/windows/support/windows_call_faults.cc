/*
 * Builds a table of Windows calls whose listed entries first ask a fault plan whether to fail,
 * shorten or pass on the call. The entries are plain function pointers with no room for an object,
 * so they reach the plan through one shared pointer, which the constructor sets and the destructor
 * clears. The plan must therefore outlive every call made through its table.
 */
#include "support/windows_call_faults.h"

#include <cstdlib>
#include <iterator>

namespace quipstow::testing {
namespace {

WindowsCallFaults* serving = nullptr;

// For each row, the value by which its call reports a failure.
#define QUIPSTOW_FAILURE_OF(member, function, failure) \
  struct member##Failure {                             \
    static auto value() { return failure; }            \
  };
// Each failure value travels in a type because a pointer made by a cast, such as
// INVALID_HANDLE_VALUE, can't be a template argument.
QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_FAILURE_OF)
#undef QUIPSTOW_FAILURE_OF

constexpr bool isTransfer(WindowsCall call) {
  return call == WindowsCall::readFile || call == WindowsCall::writeFile;
}

// ReadFile or WriteFile asked for half the bytes (at least one).
template <typename Transfer, typename Bytes>
BOOL cutShort(Transfer transfer, HANDLE file, Bytes bytes, DWORD count,
              LPDWORD moved, LPOVERLAPPED at) {
  // A count of 10 becomes 5, while 1 stays 1, so a nonempty request never turns into an empty one.
  return transfer(file, bytes, count > 1 ? count / 2 : count, moved, at);
}

// The table entry for `kCall`: the inner table's call, unless it fails now.
template <WindowsCall kCall, auto kMember, typename Failure, typename Result,
          typename... Args>
Result WINAPI interposed(Args... args) {
  WindowsCallFaults& faults = WindowsCallFaults::active();
  DWORD error = 0;
  if (!faults.failsNow(kCall, error)) {
    if constexpr (isTransfer(kCall)) {
      if (faults.shortensNow())
        return cutShort(faults.inner().*kMember, args...);
    }
    return (faults.inner().*kMember)(args...);
  }
  if constexpr (kCall == WindowsCall::closeHandle) {
    (faults.inner().*kMember)(args...);
  }
  // Set the error last, as the real close above may change it.
  SetLastError(error);
  return static_cast<Result>(Failure::value());
}

// The parameter serves only to deduce Result and Args; kMember picks the entry to call.
template <WindowsCall kCall, auto kMember, typename Failure, typename Result,
          typename... Args>
auto interposer(Result (WINAPI* WindowsCalls::*)(Args...)) {
  return &interposed<kCall, kMember, Failure, Result, Args...>;
}

constexpr std::string_view kNames[] = {
#define QUIPSTOW_NAME_OF(member, function, failure) #member,
    QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_NAME_OF)
#undef QUIPSTOW_NAME_OF
};
// This checks the number of names, not their order, which must match the enum because nameOf
// indexes by its value.
static_assert(std::size(kNames) == kWindowsCallKinds);

}  // namespace

std::string_view nameOf(WindowsCall call) {
  return kNames[static_cast<std::size_t>(call)];
}

WindowsCallFaults::WindowsCallFaults(const WindowsCalls& inner)
    : inner_(inner), calls_(inner) {
  // A second live plan would take over the first one's entries.
  if (serving != nullptr) std::abort();
  serving = this;
#define QUIPSTOW_INTERPOSE(member, function, failure)                          \
  calls_.member =                                                              \
      interposer<WindowsCall::member, &WindowsCalls::member, member##Failure>( \
          &WindowsCalls::member);
  QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_INTERPOSE)
#undef QUIPSTOW_INTERPOSE
}

WindowsCallFaults::~WindowsCallFaults() { serving = nullptr; }

WindowsCallFaults& WindowsCallFaults::active() { return *serving; }

}  // namespace quipstow::testing
