#pragma once

#include <string_view>

#include "platform/platform.h"
#include "tagfile/tag_file.h"

namespace quipstow {

// The run's input doesn't exist.
inline constexpr IoCode kInputNotFound = 1;

// Writes "Error <code> halting!" and ends the process with the code.
[[noreturn]] void fail(Platform& platform, IoCode code);
// Takes the pending I/O error and fails with it when there is one. Inline,
// as this and checkTagFile come after every record.
inline void checkIo(Platform& platform) {
  IoCode code = platform.pendingIoError.takeIoError();
  if (code != io_code::kOk) fail(platform, code);
}
// Fails with a code that the tag file store answered, after its message for
// 101 and 547.
[[noreturn]] void failFile(Platform& platform, IoCode code);
// Returns when the store answered kOk; fails with its code otherwise.
inline void checkTagFile(Platform& platform, IoCode code) {
  if (code != io_code::kOk) failFile(platform, code);
}
// As checkTagFile for the answer of TagFile::open, which fails as the
// same-file check does, naming `inputName`, when the tag file turned out to
// be a file that the run holds open already.
void checkTagFileOpen(Platform& platform, IoCode code,
                      std::string_view inputName);
// Fails with "<inputName> not found." and code 1 unless the input exists.
void requireInput(Platform& platform, const FileName& inputName);
// Fails with "<inputName> is also the output file." and code 5 when both
// names lead to one existing file, which either conversion would corrupt.
void requireDistinctFiles(Platform& platform, const FileName& inputName,
                          const FileName& outputName);
// Fails with "<inputName> is also the output file." and code 5.
[[noreturn]] void failSameFile(Platform& platform, std::string_view inputName);
// Fails with "<textName> is a tag file." and code 5: the run's text is a tag
// file, most often as the two names were given the wrong way round.
[[noreturn]] void failTagFileAsText(Platform& platform,
                                    std::string_view textName);
// Whether the named file can be opened for reading and writing, judged
// without opening it.
bool fileExists(Platform& platform, const FileName& name);

}  // namespace quipstow
