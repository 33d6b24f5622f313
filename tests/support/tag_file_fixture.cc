#include "support/tag_file_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quipstow::testing {
namespace {

std::string littleEndian16(std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

}  // namespace

std::string tagHeaderBytes(std::int16_t current) {
  std::string header =
      std::string("PXTAG\x01\x00", 7) + littleEndian16(current);
  header.resize(kTagRecordBytes, '\0');
  return header;
}

std::string tagRecordBytes(std::string_view text) {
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
  bytes.replace(7, 2, littleEndian16(current));
  return bytes;
}

void writeSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0) << path;
  ASSERT_EQ(::ftruncate(file, static_cast<off_t>(size)), 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(
        ::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
        static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::close(file), 0);
}

std::string readFileRange(const std::string& path, std::uint64_t offset,
                          std::size_t count) {
  std::string bytes(count, '\0');
  int file = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(file, 0) << path;
  ssize_t got = ::pread(file, bytes.data(), count, static_cast<off_t>(offset));
  ::close(file);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

std::uint64_t fileSize(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace quipstow::testing
