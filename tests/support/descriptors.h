#pragma once

#include <string>

namespace quipstow::testing {

// The descriptor that the next open of this process would get: it grows
// when a call leaves a file open.
int lowestFreeDescriptor();

// A Unix socket bound to `path`, a name that no open reaches; -1 when it
// can't be made.
int boundSocket(const std::string& path);

}  // namespace quipstow::testing
