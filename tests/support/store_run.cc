/*
 * Takes a TagFile through one open, use and close, and supplies ready-made steps for the use in
 * between.
 */
#include "support/store_run.h"

#include <cstdint>

#include "app/failure.h"

namespace quipstow::testing {

void storeRun(Platform& platform, const WithOpenTagFile& withOpenFile,
              std::string_view name) {
  TagFile tags(platform);
  tags.assignTagFile(name, name);
  std::int16_t current = 0;
  if (!tags.openTagFile(current)) fail(platform, kTagFileUnavailable);
  platform.host.writeConsoleLine("current " + std::to_string(current) +
                                 " last " + std::to_string(tags.lastIndex()));
  // Calling an empty std::function would throw, so a run without a step skips it.
  if (withOpenFile) withOpenFile(tags, platform);
  tags.closeTagFile(current);
}

void readEveryTagLine(TagFile& tags, Platform& platform) {
  // A 16-bit index could never pass a last index of 32767.
  for (std::int32_t index = 1; index <= tags.lastIndex(); ++index) {
    platform.host.writeConsoleLine("line " +
                                   std::string(tags.readTagLine(index)));
  }
}

WithOpenTagFile appending(std::vector<std::string> lines) {
  // The closure owns the lines, so it can be kept in a table of test rows and run later.
  return [lines = std::move(lines)](TagFile& tags, Platform&) {
    for (const std::string& line : lines) tags.appendTagLine(line);
  };
}

}  // namespace quipstow::testing
