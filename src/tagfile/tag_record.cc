/*
 * Packs and unpacks the header's numbers byte by byte, so that the layout on disk doesn't depend
 * on the machine's byte order; callers do the file reads and writes themselves.
 */
#include "tagfile/tag_record.h"

#include <algorithm>

namespace quipstow {
namespace {

constexpr std::size_t kVersionOffset = 5;
constexpr std::size_t kCurrentIndexOffset = 7;

void putLittleEndian16(TagRecord& record, std::size_t offset,
                       std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

std::uint16_t getLittleEndian16(const TagRecord& record, std::size_t offset) {
  // Where plain char is signed, a low byte of 0x80 would otherwise widen to a negative number and
  // set all the high bits.
  auto low = static_cast<unsigned char>(record[offset]);
  auto high = static_cast<unsigned char>(record[offset + 1]);
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

TagRecord newTagHeader() {
  TagRecord header{};
  std::copy(kTagSignature.begin(), kTagSignature.end(), header.begin());
  putLittleEndian16(header, kVersionOffset, kTagFileVersion);
  // Stored as FF FF; the open that follows adds 1 to this -1, so the first run gets index 0.
  setCurrentIndex(header, kNewCurrentIndex);
  return header;
}

bool isTagHeader(const TagRecord& record) {
  return std::equal(kTagSignature.begin(), kTagSignature.end(),
                    record.begin()) &&
         getLittleEndian16(record, kVersionOffset) == kTagFileVersion;
}

std::int16_t currentIndexOf(const TagRecord& header) {
  // Brings the sign back: 0xFFFF becomes -1.
  return static_cast<std::int16_t>(
      getLittleEndian16(header, kCurrentIndexOffset));
}

void setCurrentIndex(TagRecord& header, std::int16_t current) {
  putLittleEndian16(header, kCurrentIndexOffset,
                    static_cast<std::uint16_t>(current));
}

}  // namespace quipstow
