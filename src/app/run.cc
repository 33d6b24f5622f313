#include "app/run.h"

#include "app/command_line.h"
#include "convert/extract_tags.h"
#include "convert/import_text.h"

namespace quipstow {

void runQuipstow(Platform& platform,
                 std::span<const std::string_view> arguments) {
  CommandLine commandLine = parseCommandLine(platform, arguments);
  if (commandLine.extractMode) {
    extractTags(platform, commandLine);
  } else {
    importText(platform, commandLine);
  }
  platform.host.endProcess(0);
}

}  // namespace quipstow
