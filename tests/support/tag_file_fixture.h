#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quipstow::testing {

// Tag file bytes built by hand, so that a fault in the program's own record
// code can't hide in the expectation.
inline constexpr std::size_t kTagRecordBytes = 64;

// "PXTAG", version 1, the current index, 55 zero bytes.
std::string tagHeaderBytes(std::int16_t current);
// The length byte (the text's length, whatever it is), the text, zeros up
// to 64 bytes; the text may be up to 63 bytes long.
std::string tagRecordBytes(std::string_view text);
std::string tagFileBytes(std::int16_t current,
                         const std::vector<std::string>& lines);
// The bytes with bytes 7 and 8 (the current index) replaced.
std::string withCurrentIndex(std::string bytes, std::int16_t current);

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
