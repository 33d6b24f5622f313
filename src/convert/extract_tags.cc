#include "convert/extract_tags.h"

#include <cstdint>

#include "convert/conversion_steps.h"
#include "convert/failure.h"
#include "convert/text_line_file.h"

namespace quipstow {

void extractTags(Platform& platform, const FileName& inputName,
                 const FileName& outputName) {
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
  checkTagFileOpen(platform, tags.open(inputName), inputName);

  // Counted in 32 bits, so a file of more than 32767 tag lines written by
  // another program gives every one of them.
  const std::int32_t count = tags.lastIndex();
  for (std::int32_t index = 1; index <= count; ++index) {
    TagLineRead line = tags.readTagLine(index);
    checkTagFile(platform, line.code);
    text.writeTextLine(line.text);
    checkIo(platform);
  }
  checkTagFile(platform, tags.close());
  text.closeTextFile();
  checkIo(platform);
}

}  // namespace quipstow
