#include "convert/import_text.h"

#include <cstdint>

#include "app/failure.h"
#include "convert/conversion_steps.h"
#include "convert/text_line_file.h"

namespace quipstow {

void importText(Platform& platform, std::string_view inputName,
                std::string_view outputName) {
  requireConvertibleInput(platform, inputName, outputName);
  refuseTagFileAsText(platform, inputName);
  TextLineFile text(platform);
  text.openTextForReading(inputName);
  checkIo(platform);

  TagFile tags(platform);
  const std::int16_t current =
      openTagFileOrFail(platform, tags, outputName, inputName);

  char lineBytes[kMaxTagLineLength];
  while (!text.textAtEnd()) {
    std::string_view line = text.readTextLine(lineBytes);
    checkIo(platform);
    if (!line.empty()) tags.appendTagLine(line);
  }
  tags.closeTagFile(current);
  text.closeTextFile();
  checkIo(platform);
}

}  // namespace quipstow
