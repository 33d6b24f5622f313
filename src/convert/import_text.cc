#include "convert/import_text.h"

#include <cstdint>
#include <string>

#include "app/failure.h"
#include "convert/conversion_steps.h"
#include "convert/text_line_file.h"

namespace quipstow {

void importText(Platform& platform, const CommandLine& commandLine) {
  requireConvertibleInput(platform, commandLine);
  TextLineFile text(platform);
  text.openTextForReading(commandLine.inputName);
  checkIo(platform);

  TagFile tags(platform);
  const std::int16_t current =
      openTagFileOrFail(platform, tags, commandLine.outputName);

  std::string line;
  while (!text.textAtEnd()) {
    text.readTextLine(kMaxTagLineLength, line);
    checkIo(platform);
    if (!line.empty()) tags.appendTagLine(line);
  }
  tags.closeTagFile(current);
  text.closeTextFile();
  checkIo(platform);
}

}  // namespace quipstow
