#pragma once

namespace quipstow::testing {

// The descriptor that the next open of this process would get: it grows
// when a call leaves a file open.
int lowestFreeDescriptor();

}  // namespace quipstow::testing
