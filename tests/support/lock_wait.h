#pragma once

#include <sys/types.h>

#include "support/program_launch.h"

namespace quipstow::testing {

// Whether the kernel lists `pid` as waiting for an flock lock: /proc/locks
// shows a waiting request as "N: -> FLOCK  ADVISORY  WRITE pid ...".
bool waitsForFileLock(pid_t pid);

// Waits until `pid`, a child of this process, blocks on a file lock; false
// when it ends first, which a run that takes no lock does, or when it has
// neither after a minute. The child is left to be waited for.
bool awaitWaitingForLock(pid_t pid);

// Whether this system shows where a process sleeps (/proc/PID/syscall and
// /proc/PID/wchan), so that a test can see a process wait in the open of a
// FIFO for the FIFO's other end.
bool seesWaitsInFifoOpens();

// Whether `pid` sleeps where an open of a FIFO waits for the other end: in
// a system call, in the same kernel function as a child of this process
// that opens a FIFO of its own nobody writes to.
bool waitsInFifoOpen(pid_t pid);

// Waits until `pid`, a child of this process, waits in the open of a FIFO;
// false when it ends first, which a run that opens no FIFO or opens it
// without waiting does, or when `deadline` comes. The child is left to be
// waited for.
bool awaitWaitingInFifoOpen(pid_t pid, Clock::time_point deadline);

}  // namespace quipstow::testing
