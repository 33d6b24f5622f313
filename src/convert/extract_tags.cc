#include "convert/extract_tags.h"

#include <cstdint>

#include "app/failure.h"
#include "convert/conversion_steps.h"
#include "convert/text_line_file.h"

namespace quipstow {

void extractTags(Platform& platform, std::string_view inputName,
                 std::string_view outputName) {
  requireConvertibleInput(platform, inputName, outputName);
  refuseTagFileAsText(platform, outputName);
  TextLineFile text(platform);
  if (fileExists(platform, outputName)) {
    text.openTextForAppending(outputName);
  } else {
    text.createTextFile(outputName);
  }
  checkIo(platform);

  TagFile tags(platform);
  const std::int16_t current =
      openTagFileOrFail(platform, tags, inputName, inputName);

  // Counted in 32 bits, so a file of more than 32767 tag lines written by
  // another program gives every one of them.
  const std::int32_t count = tags.lastIndex();
  for (std::int32_t index = 1; index <= count; ++index) {
    text.writeTextLine(tags.readTagLine(index));
    checkIo(platform);
  }
  tags.closeTagFile(current);
  text.closeTextFile();
  checkIo(platform);
}

}  // namespace quipstow
