#include "app/dos_program.h"

#include <array>
#include <string_view>

#include "app/run.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/start.h"

namespace quipstow::dos {

// The arguments point into the command tail of the program segment prefix,
// which nothing overwrites: the program uses no function that writes the
// disk transfer area that shares its place.
void runProgram() {
  DosHost host;
  DosFileSystem fileSystem;
  Platform platform{fileSystem, host};
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(programCommandTail(), words);
  runQuipstow(platform, std::span(words.data(), count));
}

}  // namespace quipstow::dos
