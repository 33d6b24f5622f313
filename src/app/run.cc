#include "app/run.h"

#include "app/command_line.h"
#include "convert/extract_tags.h"
#include "convert/import_text.h"

namespace quipstow {
namespace {

// The product's usage screen tells no version; this text lets `strings` find
// it in the program. The NUL before it keeps the bytes that the linker puts
// ahead of it out of its line.
[[gnu::used]] constexpr char kVersionText[] = "\0quipstow " QUIPSTOW_VERSION;

}  // namespace

void runQuipstow(Platform& platform,
                 std::span<const std::string_view> arguments) {
  CommandLine commandLine = parseCommandLine(platform, arguments);
  if (commandLine.extractMode) {
    extractTags(platform, commandLine.inputName, commandLine.outputName);
  } else {
    importText(platform, commandLine.inputName, commandLine.outputName);
  }
  platform.host.endProcess(0);
}

}  // namespace quipstow
