#pragma once

namespace quipstow::dos {

// A whole run of the program on DOS, once the break key and device errors
// are taken over: its console, its file services and its arguments, the
// words of the command tail. Ends the process.
[[noreturn]] void runProgram();

}  // namespace quipstow::dos
