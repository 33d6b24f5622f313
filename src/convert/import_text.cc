/*
 * Copies the text's lines into the tag file one at a time, stopping at the first failure.
 */
#include "convert/import_text.h"

#include "convert/conversion_steps.h"
#include "convert/failure.h"
#include "convert/text_line_file.h"

namespace quipstow {

void importText(Platform& platform, const FileName& inputName,
                const FileName& outputName) {
  requireConvertibleInput(platform, inputName, outputName);
  refuseTagFileAsText(platform, inputName);
  TextLineFile text(platform);
  text.openTextForReading(inputName);
  checkIo(platform);

  TagFile tags(platform);
  checkTagFileOpen(platform, tags.open(outputName), inputName);

  char lineBytes[kMaxTagLineLength];
  while (!text.textAtEnd()) {
    std::string_view line = text.readTextLine(lineBytes);
    // A failed read can return part of a line, which must not be appended.
    checkIo(platform);
    if (!line.empty()) checkTagFile(platform, tags.appendTagLine(line));
  }
  checkTagFile(platform, tags.close());
  text.closeTextFile();
  // Also catches a read failure that ended the loop through textAtEnd.
  checkIo(platform);
}

}  // namespace quipstow
