/*
 * Gives tests the state of a directory and its files as plain values.
 */
#include "support/directory_listing.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quipstow::testing {

std::set<std::string> directoryEntries(const std::string& directory) {
  std::set<std::string> names;
  std::error_code error;
  // A directory that can't be opened sets `error` and gives an iterator already at its end, so the
  // result is an empty set.
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::optional<std::string> fileBytesIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quipstow::testing
