#include "convert/conversion_steps.h"

#include "app/failure.h"

namespace quipstow {

void requireConvertibleInput(Platform& platform,
                             const CommandLine& commandLine) {
  requireInput(platform, commandLine.inputName);
  requireDistinctFiles(platform, commandLine.inputName, commandLine.outputName);
}

std::int16_t openTagFileOrFail(Platform& platform, TagFile& tags,
                               std::string_view name) {
  tags.assignTagFile(name);
  std::int16_t current = 0;
  if (!tags.openTagFile(current)) fail(platform, kTagFileUnavailable);
  return current;
}

}  // namespace quipstow
