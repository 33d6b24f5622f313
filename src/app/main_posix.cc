#include <unistd.h>

#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_host.h"

int main(int argc, char** argv) {
  quipstow::ClosedStreams closedStreams =
      quipstow::PosixHost::openStandardDescriptors();
  quipstow::PosixHost::takeOverSignals();
  quipstow::PosixHost host(STDERR_FILENO);
  quipstow::PosixFileSystem fileSystem(quipstow::hostSystemCalls(),
                                       closedStreams);
  quipstow::Platform platform{fileSystem, host};
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  quipstow::runQuipstow(platform, arguments);
}
