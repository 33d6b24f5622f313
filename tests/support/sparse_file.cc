/*
 * Makes big test files cheaply and reads slices of them back. Errors are reported as GoogleTest
 * failures; the fatal ones in the writer return only from the writer, so the calling test runs on.
 */
#include "support/sparse_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quipstow::testing {

void writeSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  // Creates the file or empties an old one, so that all bytes the resize adds are zeros.
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::error_code error;
  // Growing the file leaves a hole where the file system has them.
  std::filesystem::resize_file(path, size, error);
  ASSERT_FALSE(error) << path << ": " << error.message();
  // Opening with in as well as out keeps the new size; out alone would truncate the file.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [offset, bytes] : pieces) {
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Closing flushes the buffer, so a late write error shows in fail() as well.
  file.close();
  ASSERT_FALSE(file.fail()) << "cannot write " << path;
}

std::string readFileRange(const std::string& path, std::uint64_t offset,
                          std::size_t count) {
  std::string bytes(count, '\0');
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  // Asking for 10 bytes at offset 60 of a 64-byte file leaves 4.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
  return error ? 0 : size;
}

}  // namespace quipstow::testing
