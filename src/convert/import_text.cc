#include "convert/import_text.h"

#include <cstdint>
#include <string>

#include "app/failure.h"
#include "convert/text_line_file.h"
#include "tagfile/tag_file.h"

namespace quipstow {

void importText(Platform& platform, const CommandLine& commandLine) {
  requireInput(platform, commandLine.inputName);
  requireDistinctFiles(platform, commandLine.inputName, commandLine.outputName);
  TextLineFile text(platform);
  text.openTextForReading(commandLine.inputName);
  checkIo(platform);

  TagFile tags(platform);
  tags.assignTagFile(commandLine.outputName);
  std::int16_t current = 0;
  if (!tags.openTagFile(current)) fail(platform, kTagFileUnavailable);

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
