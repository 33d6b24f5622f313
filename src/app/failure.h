#pragma once

#include <string_view>

#include "platform/platform.h"

namespace quipstow {

// The codes that the tag file store reports through failFile.
inline constexpr IoCode kGeneralFileError = 101;
inline constexpr IoCode kIncompatibleTagFile = 547;
// The program's own codes.
inline constexpr IoCode kInputNotFound = 1;
inline constexpr IoCode kTagFileUnavailable = 2;

// Writes "Error <code> halting!" and ends the process with the code.
[[noreturn]] void fail(Platform& platform, IoCode code);
// Takes the pending I/O error and fails with it when there is one.
void checkIo(Platform& platform);
// Writes the tag file store's message for 101 or 547, then fails with it.
[[noreturn]] void failFile(Platform& platform, IoCode code);
// Fails with "<inputName> not found." and code 1 unless the input exists.
void requireInput(Platform& platform, std::string_view inputName);
// Fails with "<inputName> is also the output file." and code 5 when both
// names lead to one existing file, which either conversion would corrupt.
void requireDistinctFiles(Platform& platform, std::string_view inputName,
                          std::string_view outputName);
// Fails with "<inputName> is also the output file." and code 5.
[[noreturn]] void failSameFile(Platform& platform, std::string_view inputName);
// Fails with "<textName> is a tag file." and code 5: the run's text is a tag
// file, most often as the two names were given the wrong way round.
[[noreturn]] void failTagFileAsText(Platform& platform,
                                    std::string_view textName);
// Whether the named file can be opened for reading and writing, judged
// without opening it.
bool fileExists(Platform& platform, std::string_view name);

}  // namespace quipstow
