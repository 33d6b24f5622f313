#pragma once

#include <cstdint>

namespace quipstow::dos {

// Turns the system's break checking off for the rest of the run and takes
// over three interrupts: the break key's (23h), which then only calls
// `onBreakKey` and lets DOS go on, the BIOS's Ctrl-Break (1Bh), which only
// records the press and leaves a Ctrl-C in the keyboard's buffer, and the
// critical-error handler's (24h), which answers Fail, so that a failing
// device fails the call instead of asking the user. endProcess() puts all
// four back.
void takeOverBreakAndDeviceErrors(void (*onBreakKey)());

// Whether Ctrl-Break was pressed or a Ctrl-C waits in the keyboard's
// buffer: with break checking off DOS sees neither unless the program
// reads the console.
bool breakKeyWaiting();

// Whether a keystroke waits in the keyboard's buffer.
bool keystrokeWaiting();

// Reads away the keystrokes waiting in the keyboard's buffer.
void dropKeystrokes();

// The device-error number that DOS last passed to the critical-error
// handler, 0 to 15.
std::uint8_t lastDeviceError();

// Puts back what takeOverBreakAndDeviceErrors() changed.
void putBackBreakAndDeviceErrors();

// Puts back what takeOverBreakAndDeviceErrors() changed, then ends the
// process with `status`. Every end of the program comes here.
[[noreturn]] void endProcess(std::uint8_t status);

}  // namespace quipstow::dos
