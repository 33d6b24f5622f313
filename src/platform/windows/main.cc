#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/windows/command_line_words.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_host.h"

// The arguments come from the raw command line, not from the C runtime's
// argv, whose quoting rules would let quotation marks join words.
int main() {
  quipstow::WindowsHost::takeOverBreakAndDeviceErrors();
  quipstow::WindowsHost host(GetStdHandle(STD_ERROR_HANDLE));
  quipstow::WindowsFileSystem fileSystem;
  quipstow::Platform platform{fileSystem, host};
  std::vector<std::string_view> arguments =
      quipstow::commandLineArguments(GetCommandLineA());
  quipstow::runQuipstow(platform, arguments);
}
