#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"

// Running another program as a child (int 21h 4B00h), for the DOS programs
// of the tests and the benchmark that start one.
namespace quipstow::dos {

// The command tail that the child gets, laid out as DOS keeps one.
using ChildTail = std::array<char, kCommandTailAreaSize>;

// The tail that the child named by `programWord`, a word of `ownTail`,
// gets: what follows that word.
ChildTail childTail(std::string_view ownTail, std::string_view programWord);

// Function 4Ah: shrinks this program's block to its one 64 KiB segment, so
// that the rest of memory is free for the child.
void leaveMemoryForChild();

// Runs `program`, an ASCIIZ name, with `tail` and a copy of this program's
// environment; the answer's error is what DOS gave when it could not start
// the program. The child has ended when this returns; function 4Dh tells
// how.
Answer execute(const char* program, const ChildTail& tail);

// Function 4Dh, once the child has ended: its exit code in the low byte and
// how it ended in the high one (0 by itself, 1 the break key, 2 a critical
// error).
std::uint16_t childEnding();

}  // namespace quipstow::dos
