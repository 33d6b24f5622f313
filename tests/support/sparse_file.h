#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quipstow::testing {

// Writes a file of `size` bytes that holds each piece at its offset and
// zeros (a hole) everywhere else, so big tag files cost no disk space.
void writeSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces);
// The `count` bytes at `offset`, fewer at the end of the file.
std::string readFileRange(const std::string& path, std::uint64_t offset,
                          std::size_t count);
std::uint64_t fileSize(const std::string& path);

}  // namespace quipstow::testing
