/*
 * Probes the process's descriptor table and makes bound Unix sockets for tests.
 */
#include "support/descriptors.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace quipstow::testing {

int lowestFreeDescriptor() {
  // POSIX open gives the lowest unused number: with 0 to 4 in use this returns 5, which is free
  // again after the close.
  int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) ::close(descriptor);
  return descriptor;
}

int boundSocket(const std::string& path) {
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) != 0) {
    if (socket >= 0) ::close(socket);
    return -1;
  }
  return socket;
}

}  // namespace quipstow::testing
