#pragma once

#include <string_view>

#include "platform/dos/command_tail.h"

// What every .COM of the DOS build defines: the program itself, run once the
// start-up code has set up the stack and cleared the zeroed data. It ends
// the process and never returns.
extern "C" [[noreturn]] void dosMain();

// The command tail area of the program segment prefix, at offset 80h: bytes
// that DOS wrote before the program started, initialized by nobody here (the
// check of dynamic initializers misreads a declaration without one).
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers)
extern "C" const char quipstowCommandTail[quipstow::dos::kCommandTailAreaSize];

namespace quipstow::dos {

// The text of the program's own command tail.
inline std::string_view programCommandTail() {
  return commandTailText(
      CommandTailArea(quipstowCommandTail, kCommandTailAreaSize));
}

}  // namespace quipstow::dos
