#pragma once

#include <optional>
#include <set>
#include <string>

namespace quipstow::testing {

// The names in a directory, without "." and "..", in byte order.
std::set<std::string> directoryEntries(const std::string& directory = ".");

// A file's bytes, or nothing when there is no file of that name.
std::optional<std::string> fileBytesIfAny(const std::string& path);

}  // namespace quipstow::testing
