#pragma once

#include <string_view>

#include "platform/windows/windows_calls.h"
#include "support/call_fault_plan.h"

namespace quipstow::testing {

// "createFile", "moveFileEx": the entry's name in WindowsCalls.
std::string_view nameOf(WindowsCall call);

// A table of Windows calls for the Windows file services that passes every
// call on to another table (the host's by default), logs each one, and makes
// the chosen ones fail with a chosen Windows error, as a system that fails
// them would: the call does nothing and returns the value by which it
// reports a failure, with the error for GetLastError set. A failing
// CloseHandle gives the handle up all the same, as the system's does. A
// transfer (ReadFile, WriteFile) may also be cut short, as a pipe cuts it. Its
// table serves while it lives; one may live at a time. Which calls fail is
// told through the plan it is.
class WindowsCallFaults
    : public CallFaultPlan<WindowsCall, kWindowsCallKinds, DWORD> {
 public:
  explicit WindowsCallFaults(const WindowsCalls& inner = hostWindowsCalls());
  ~WindowsCallFaults();
  WindowsCallFaults(const WindowsCallFaults&) = delete;
  WindowsCallFaults& operator=(const WindowsCallFaults&) = delete;

  const WindowsCalls& calls() const { return calls_; }

  // The table that serves now, for its entries.
  static WindowsCallFaults& active();
  const WindowsCalls& inner() const { return inner_; }

 private:
  WindowsCalls inner_;
  WindowsCalls calls_;
};

}  // namespace quipstow::testing
