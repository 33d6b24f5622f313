#pragma once

#include <cstdint>

namespace quipstow::dos {

// Turns the system's break checking off for the rest of the run and takes
// over two interrupts: the break key's (23h), which then only calls
// `onBreakKey` and lets DOS go on, and the critical-error handler's (24h),
// which answers Fail, so that a failing device fails the call instead of
// asking the user. endProcess() puts all three back.
void takeOverBreakAndDeviceErrors(void (*onBreakKey)());

// The device-error number that DOS last passed to the critical-error
// handler, 0 to 15.
std::uint8_t lastDeviceError();

// Puts back what takeOverBreakAndDeviceErrors() changed.
void putBackBreakAndDeviceErrors();

// Puts back what takeOverBreakAndDeviceErrors() changed, then ends the
// process with `status`. Every end of the program comes here.
[[noreturn]] void endProcess(std::uint8_t status);

}  // namespace quipstow::dos
