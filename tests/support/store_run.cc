/*
 * Runs one session of the tag file store from open to close, handing the code of each store call
 * to a check before going on. The work in between is a function passed in, such as reading the
 * lines or the one that `appending` builds.
 */
#include "support/store_run.h"

namespace quipstow::testing {

void storeRun(Platform& platform, const WithOpenTagFile& withOpenFile,
              std::string_view name) {
  TagFile tags(platform);
  checkTagFileOpen(platform, tags.open(FileName(name)), name);
  platform.host.writeConsoleLine("current " +
                                 std::to_string(tags.currentIndex()) +
                                 " last " + std::to_string(tags.lastIndex()));
  if (withOpenFile) withOpenFile(tags, platform);
  checkTagFile(platform, tags.close());
}

std::string readTagLineOrEnd(TagFile& tags, Platform& platform,
                             std::int32_t index) {
  TagLineRead line = tags.readTagLine(index);
  checkTagFile(platform, line.code);
  return std::string(line.text);
}

void readEveryTagLine(TagFile& tags, Platform& platform) {
  // Records count from 1, and the bound is asked for again before each read.
  for (std::int32_t index = 1; index <= tags.lastIndex(); ++index) {
    platform.host.writeConsoleLine("line " +
                                   readTagLineOrEnd(tags, platform, index));
  }
}

WithOpenTagFile appending(std::vector<std::string> lines) {
  // The closure owns the lines and leaves them unchanged, so it outlives this call and appends
  // them again in each run.
  return [lines = std::move(lines)](TagFile& tags, Platform& platform) {
    for (const std::string& line : lines) {
      checkTagFile(platform, tags.appendTagLine(line));
    }
  };
}

}  // namespace quipstow::testing
