#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_text.h"
#include "platform/io_code.h"

namespace quipstow {

inline constexpr int kMaxTemporaryNameTries = 100;

// ".quipstow-", 16 hexadecimal digits, ".tmp".
inline constexpr std::size_t kTemporaryNameLength = 30;
using TemporaryName = BoundedText<kTemporaryNameLength>;

// A hidden file name made from the number `random`.
TemporaryName temporaryName(std::uint64_t random);

// Creates a file under a fresh temporary name: `create(path, nameTaken)`
// tries one path, the directory prefix `directoryPrefix` ("" for the current
// directory, else a directory ending in its separator) and a temporary name,
// and sets `nameTaken` when a file of that name exists. Each try takes a new
// name from `unguessableNumber()`, a number from the system's random source
// that no other process can guess, so a name left by a killed run or put
// there by someone else is passed over, and nobody can make every try fail.
// Gives what the first try whose name was free gave; a path longer than
// `Path` holds is refused as the system refuses a path too long.
template <typename Path, typename Random, typename Create>
IoCode createUnderTemporaryName(std::string_view directoryPrefix,
                                Random unguessableNumber, Create create) {
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
    Path path;
    if (!path.append(directoryPrefix) ||
        !path.append(temporaryName(unguessableNumber()))) {
      return io_code::kPathNotFound;
    }
    bool nameTaken = false;
    IoCode code = create(path, nameTaken);
    if (!nameTaken) return code;
  }
  return io_code::kAccessDenied;
}

}  // namespace quipstow
