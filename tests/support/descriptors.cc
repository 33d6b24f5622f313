#include "support/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace quipstow::testing {

int lowestFreeDescriptor() {
  int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) ::close(descriptor);
  return descriptor;
}

}  // namespace quipstow::testing
