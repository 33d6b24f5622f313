#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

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
  std::vector<std::string> words;
  if (!quipstow::oemCommandLineArguments(words)) quipstow::showUsage(platform);
  std::vector<std::string_view> arguments(words.begin(), words.end());
  quipstow::runQuipstow(platform, arguments);
}
