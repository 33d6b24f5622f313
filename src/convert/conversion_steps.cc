/*
 * Both conversions share these steps; each ends the run on failure, so callers test no result.
 */
#include "convert/conversion_steps.h"

#include "app/failure.h"

namespace quipstow {

void requireConvertibleInput(Platform& platform, std::string_view inputName,
                             std::string_view outputName) {
  // Existence is tested first, so a missing input named twice is reported as not found.
  requireInput(platform, inputName);
  requireDistinctFiles(platform, inputName, outputName);
}

std::int16_t openTagFileOrFail(Platform& platform, TagFile& tags,
                               std::string_view name,
                               std::string_view inputName) {
  tags.assignTagFile(name, inputName);
  std::int16_t current = 0;
  if (!tags.openTagFile(current)) fail(platform, kTagFileUnavailable);
  return current;
}

}  // namespace quipstow
