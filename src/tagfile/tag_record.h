#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bounded_text.h"

namespace quipstow {

// A tag file is a sequence of 64-byte records with nothing between them:
// record 0 is the header, every further record holds one tag line.
inline constexpr std::size_t kRecordSize = 64;
inline constexpr std::size_t kMaxTagLineLength = 55;
// The header and every reader of a tag file hold record indexes as signed
// 16-bit numbers, so a tag file holds at most this many tag lines.
inline constexpr std::int32_t kMaxTagLines = 32767;

using TagRecord = std::array<char, kRecordSize>;

// Record 0: "PXTAG", a 16-bit version and the signed 16-bit current index,
// both little-endian, then reserved zero bytes.
inline constexpr std::string_view kTagSignature = "PXTAG";
inline constexpr std::uint16_t kTagFileVersion = 1;
inline constexpr std::int16_t kNewCurrentIndex = -1;

// The header of a new tag file.
TagRecord newTagHeader();
// Whether a file's first record is a tag file's header: its signature and
// version.
bool isTagHeader(const TagRecord& record);
std::int16_t currentIndexOf(const TagRecord& header);
// Changes bytes 7 and 8 of the header and nothing else.
void setCurrentIndex(TagRecord& header, std::int16_t current);

// Where a tag line record holds its length and its characters.
inline constexpr std::size_t kLengthOffset = 0;
inline constexpr std::size_t kTextOffset = 1;

// A tag line record: its length byte, its characters (at most 55), zeros.
// Inline, as the two come once a record.
inline void fillTagLineRecord(TagRecord& record, std::string_view text) {
  text = leading(text, kMaxTagLineLength);
  record.fill(0);
  record[kLengthOffset] = static_cast<char>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + kTextOffset);
}
// The characters that the length byte counts, at most 55.
inline std::string_view tagLineTextOf(const TagRecord& record) {
  std::size_t length = std::min<std::size_t>(
      static_cast<unsigned char>(record[kLengthOffset]), kMaxTagLineLength);
  return std::string_view(record.data() + kTextOffset, length);
}

// Byte offset of a record in the file.
inline constexpr std::uint64_t recordOffset(std::int64_t index) {
  return static_cast<std::uint64_t>(index) * kRecordSize;
}

}  // namespace quipstow
