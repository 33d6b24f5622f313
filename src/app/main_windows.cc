#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "app/command_line.h"
#include "app/run.h"
#include "platform/windows/program_arguments.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_host.h"

// The arguments come from the raw command line, not from the C runtime's
// argv, whose quoting rules would let quotation marks join words. They are
// in the OEM code page, and so are the names that the file services read.
int main() {
  quipstow::WindowsHost::takeOverBreakAndDeviceErrors();
  SetFileApisToOEM();
  quipstow::WindowsHost host(GetStdHandle(STD_ERROR_HANDLE));
  quipstow::WindowsFileSystem fileSystem;
  quipstow::Platform platform{fileSystem, host};
  // One argument past the most that a command line may hold is enough to
  // tell that there are too many.
  std::array<std::string_view, quipstow::kMaxArguments + 1> arguments;
  static_assert(arguments.size() <= quipstow::kMaxHeldArguments);
  std::size_t count = 0;
  if (!quipstow::oemCommandLineArguments(arguments, count)) {
    quipstow::showUsage(platform);
  }
  quipstow::runQuipstow(
      platform, std::span(arguments.data(), std::min(count, arguments.size())));
}
