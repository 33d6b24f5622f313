#pragma once

#include <sys/types.h>

namespace quipstow::testing {

// Whether the kernel lists `pid` as waiting for an flock lock: /proc/locks
// shows a waiting request as "N: -> FLOCK  ADVISORY  WRITE pid ...".
bool waitsForFileLock(pid_t pid);

// Waits until `pid`, a child of this process, blocks on a file lock; false
// when it ends first, which a run that takes no lock does, or when it has
// neither after a minute. The child is left to be waited for.
bool awaitWaitingForLock(pid_t pid);

}  // namespace quipstow::testing
