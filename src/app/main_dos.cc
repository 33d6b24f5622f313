#include <array>
#include <string_view>

#include "app/run.h"
#include "platform/console_host.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/start.h"

// The arguments are the words of the command tail in the program segment
// prefix, which nothing overwrites: the program uses no function that
// writes the disk transfer area that shares its place.
extern "C" void dosMain() {
  namespace dos = quipstow::dos;
  dos::takeOverBreakAndDeviceErrors(quipstow::ConsoleHost::breakKeyPressed);
  quipstow::DosHost host;
  quipstow::DosFileSystem fileSystem;
  quipstow::Platform platform{fileSystem, host};
  static std::array<std::string_view, dos::kMaxCommandTailWords> words;
  std::size_t count = dos::splitCommandTail(dos::programCommandTail(), words);
  quipstow::runQuipstow(platform, std::span(words.data(), count));
}
