/*
 * Spells out the expected bytes of a tag file and handles sparse files on disk. A tag file here is
 * a 64-byte header and then 64 bytes for each line, so line n starts at byte 64 * n. Disk errors
 * become GoogleTest failures, and a fatal one leaves only the helper, not the test.
 */
#include "support/tag_file_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quipstow::testing {
namespace {

std::string littleEndian16(std::int16_t value) {
  // The low byte comes first: 258 (0x0102) gives 02 01, and -1 gives FF FF.
  auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

}  // namespace

std::string tagHeaderBytes(std::int16_t current) {
  // The count of 7 keeps the zero byte, where a plain literal would end, and so puts the index at
  // bytes 7 and 8.
  std::string header =
      std::string("PXTAG\x01\x00", 7) + littleEndian16(current);
  header.resize(kTagRecordBytes, '\0');
  return header;
}

std::string tagRecordBytes(std::string_view text) {
  // "three" gives the byte 5, its 5 characters and 58 zeros.
  std::string record(1, static_cast<char>(text.size()));
  record += text;
  record.resize(kTagRecordBytes, '\0');
  return record;
}

std::string tagFileBytes(std::int16_t current,
                         const std::vector<std::string>& lines) {
  std::string bytes = tagHeaderBytes(current);
  for (const std::string& line : lines) bytes += tagRecordBytes(line);
  return bytes;
}

std::string withCurrentIndex(std::string bytes, std::int16_t current) {
  // Throws std::out_of_range when there are fewer than 7 bytes.
  bytes.replace(7, 2, littleEndian16(current));
  return bytes;
}

void writeSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::error_code error;
  // Growing the file leaves a hole where the file system has them.
  std::filesystem::resize_file(path, size, error);
  ASSERT_FALSE(error) << path << ": " << error.message();
  // Without in, opening would empty the file and lose the size just set.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [offset, bytes] : pieces) {
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  file.close();
  // Also catches a failed open, since the writes and the close then fail too.
  ASSERT_FALSE(file.fail()) << "cannot write " << path;
}

std::string readFileRange(const std::string& path, std::uint64_t offset,
                          std::size_t count) {
  std::string bytes(count, '\0');
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
  // On an error file_size gives the largest value, which would mislead a comparison.
  return error ? 0 : size;
}

}  // namespace quipstow::testing
