#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tag file and text bytes for test fixtures and expectations, built here by
// hand so that a fault in the program's own record code can't hide in them.
namespace quipstow::tag_bytes {

inline constexpr std::size_t kRecordBytes = 64;
inline constexpr std::size_t kCurrentIndexOffset = 7;

// "PXTAG", version 1, the current index, zero bytes.
inline std::string tagHeader(std::int16_t currentIndex) {
  std::string header(kRecordBytes, '\0');
  header.replace(0, 5, "PXTAG");
  header[5] = 1;
  auto bits = static_cast<std::uint16_t>(currentIndex);
  header[kCurrentIndexOffset] = static_cast<char>(bits & 0xFF);
  header[kCurrentIndexOffset + 1] = static_cast<char>(bits >> 8);
  return header;
}

// A record whose length byte is the text's length; the text may be up to 63
// bytes long, the rest is zeros.
inline std::string tagRecord(std::string_view text) {
  std::string record(kRecordBytes, '\0');
  record[0] = static_cast<char>(text.size());
  record.replace(1, text.size(), text);
  record.resize(kRecordBytes);
  return record;
}

inline std::string tagFile(std::int16_t currentIndex,
                           const std::vector<std::string>& lines) {
  std::string bytes = tagHeader(currentIndex);
  for (const std::string& line : lines) bytes += tagRecord(line);
  return bytes;
}

// The bytes 7 and 8 of record 0, read as the stored current index.
inline std::int16_t storedCurrentIndex(std::string_view tagFileBytes) {
  if (tagFileBytes.size() < kRecordBytes) return 0;
  auto low = static_cast<std::uint8_t>(tagFileBytes[kCurrentIndexOffset]);
  auto high = static_cast<std::uint8_t>(tagFileBytes[kCurrentIndexOffset + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}

// The bytes with bytes 7 and 8 (the current index) replaced.
inline std::string withCurrentIndex(std::string bytes, std::int16_t current) {
  std::string header = tagHeader(current);
  bytes.replace(kCurrentIndexOffset, 2, header, kCurrentIndexOffset, 2);
  return bytes;
}

// Every line followed by CR LF.
inline std::string textLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Text of `count` numbered lines of `length` characters, each followed by
// CR LF.
inline std::string numberedText(int count, std::size_t length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(length, 'x');
    text += line + "\r\n";
  }
  return text;
}

}  // namespace quipstow::tag_bytes
