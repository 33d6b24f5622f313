#include "support/child_run.h"

#include "support/concurrent_child.h"

namespace quipstow::testing {

// A concurrent child waited for at once: it has the same bound on its life,
// so a body that never ends fails the test instead of hanging it.
ChildOutcome runInChild(FileSystem& fileSystem,
                        const std::function<void(Platform&)>& body) {
  return ConcurrentChild(fileSystem, body).wait();
}

}  // namespace quipstow::testing
