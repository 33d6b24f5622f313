#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "app/command_line.h"
#include "app/run.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/program_arguments.h"

int main(int argc, char** argv) {
  quipstow::ClosedStreams closedStreams =
      quipstow::PosixHost::openStandardDescriptors();
  quipstow::PosixHost::takeOverSignals();
  quipstow::PosixHost host(STDERR_FILENO);
  quipstow::PosixFileSystem fileSystem(quipstow::hostSystemCalls(),
                                       closedStreams);
  quipstow::Platform platform{fileSystem, host};
  // One argument past the most that a command line may hold is enough to
  // tell that there are too many.
  std::array<std::string_view, quipstow::kMaxArguments + 1> arguments;
  std::size_t count = quipstow::programArguments(argc, argv, arguments);
  quipstow::runQuipstow(
      platform, std::span(arguments.data(), std::min(count, arguments.size())));
}
