#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_code.h"

namespace quipstow {

inline constexpr int kMaxTemporaryNameTries = 100;

// A hidden file name beside the directory prefix `directoryPrefix` ("" for
// the current directory, else a directory ending in its separator), made
// from the number `random`.
std::string temporaryName(std::string_view directoryPrefix,
                          std::uint64_t random);

// A number no other process can guess, from the system's random source.
std::uint64_t unguessableNumber();

// Creates a file under a fresh temporary name: `create(path, nameTaken)`
// tries one name and sets `nameTaken` when a file of that name exists. Each
// try takes a new unguessable name, so a name left by a killed run or put
// there by someone else is passed over, and nobody can make every try fail.
// Gives what the first try whose name was free gave.
template <typename Create>
IoCode createUnderTemporaryName(std::string_view directoryPrefix,
                                Create create) {
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
    bool nameTaken = false;
    IoCode code =
        create(temporaryName(directoryPrefix, unguessableNumber()), nameTaken);
    if (!nameTaken) return code;
  }
  return io_code::kAccessDenied;
}

}  // namespace quipstow
