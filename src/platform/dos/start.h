#pragma once

// What every .COM of the DOS build defines: the program itself, run once the
// start-up code has set up the stack and cleared the zeroed data. It ends
// the process and never returns.
extern "C" [[noreturn]] void dosMain();

// The command tail area of the program segment prefix, at offset 80h.
extern "C" const char quipstowCommandTail[128];
