/*
 * Checks the layout of a single 64-byte record in memory, without any file: the header with its
 * current index, and the tag line with its length byte. Helpers turn strings into records and
 * back, so that whole records are compared, not just the field under test. Records are first
 * filled with non-zero bytes, which makes a byte that was wrongly kept, changed or read visible.
 */
#include "tagfile/tag_record.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagRecord;

std::string bytesOf(const TagRecord& record) {
  return std::string(record.data(), record.size());
}

// Copies at most one record's worth of bytes. A shorter string leaves zeros behind it, since the
// record starts out cleared.
TagRecord recordOf(const std::string& bytes) {
  TagRecord record{};
  bytes.copy(record.data(), record.size());
  return record;
}

TEST(TagHeaderTest, NewHeaderIsSignatureVersionOneCurrentMinusOneThenZeros) {
  // -1 is stored as FF FF. The length 9 keeps the zero byte in the literal from ending the string.
  std::string expected("PXTAG\x01\x00\xFF\xFF", 9);
  expected.append(55, '\0');
  EXPECT_EQ(bytesOf(newTagHeader()), expected);
  EXPECT_EQ(currentIndexOf(newTagHeader()), -1);
}

struct CurrentIndexCase {
  std::int16_t value;
  const char* bytes;  // bytes 7 and 8
};

void PrintTo(const CurrentIndexCase& c, std::ostream* os) { *os << c.value; }

class CurrentIndexTest : public ::testing::TestWithParam<CurrentIndexCase> {};

// Any record may be a header: only bytes 7 and 8 change, in little-endian
// order, and read back with their sign.
TEST_P(CurrentIndexTest, OnlyBytesSevenAndEightChange) {
  std::string foreign;
  // The values run from 0xA0 to 0xDF, all different and none zero, so any byte changed besides 7
  // and 8 is noticed.
  for (int i = 0; i < 64; ++i) foreign += static_cast<char>(0xA0 + i);
  TagRecord header = recordOf(foreign);
  setCurrentIndex(header, GetParam().value);
  std::string expected = foreign;
  // The count of 2 is needed because some cases hold zero bytes, where a C string would end early.
  expected.replace(7, 2, GetParam().bytes, 2);
  EXPECT_EQ(bytesOf(header), expected);
  EXPECT_EQ(currentIndexOf(header), GetParam().value);
}

// 258 is 0x0102, so it must be stored as 02 01; swapped bytes would show. -32768 is 0x8000, stored
// as 00 80, and checks the sign on reading back.
INSTANTIATE_TEST_SUITE_P(Values, CurrentIndexTest,
                         ::testing::Values(CurrentIndexCase{-1, "\xFF\xFF"},
                                           CurrentIndexCase{0, "\x00\x00"},
                                           CurrentIndexCase{258, "\x02\x01"},
                                           CurrentIndexCase{32767, "\xFF\x7F"},
                                           CurrentIndexCase{-2, "\xFE\xFF"},
                                           CurrentIndexCase{-32768,
                                                            "\x00\x80"}));

TEST(TagLineRecordTest, LengthByteTextThenZerosOverWhatWasThere) {
  // The record is full of 0x55 beforehand, so the 60 bytes behind "abc" are zero only if filling
  // clears them.
  TagRecord record = recordOf(std::string(64, '\x55'));
  fillTagLineRecord(record, "abc");
  std::string expected = std::string(1, '\x03') + "abc";
  expected.append(60, '\0');
  EXPECT_EQ(bytesOf(record), expected);

  // 55 characters are the longest text: with the length byte they take 56 bytes, and 8 zeros
  // remain.
  std::string longest(55, 'x');
  fillTagLineRecord(record, longest);
  EXPECT_EQ(bytesOf(record), tagRecord(longest));
}

struct TextCase {
  const char* name;
  std::string record;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TagLineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TagLineTextTest, TakesTheCharactersTheLengthByteCountsAtMost55) {
  EXPECT_EQ(std::string(tagLineTextOf(recordOf(GetParam().record))),
            GetParam().text);
}

// Bytes 1 to 63 all non-zero, so that reading past what counts shows.
std::string recordWithLength(unsigned char length) {
  std::string record(1, static_cast<char>(length));
  // The characters run from '1' to 'o' without repeating, so a wrong start is noticed as well as a
  // wrong length.
  for (int i = 1; i < 64; ++i) record += static_cast<char>('0' + i % 64);
  return record;
}

// 56 is the first length above the limit and still gives 55 characters. 200 and 255 would be
// negative in a signed char, so they check that the length byte is taken as unsigned.
INSTANTIATE_TEST_SUITE_P(
    LengthBytes, TagLineTextTest,
    ::testing::Values(TextCase{"Zero", recordWithLength(0), ""},
                      TextCase{"Three", recordWithLength(3),
                               recordWithLength(3).substr(1, 3)},
                      TextCase{"FiftyFive", recordWithLength(55),
                               recordWithLength(55).substr(1, 55)},
                      TextCase{"FiftySix", recordWithLength(56),
                               recordWithLength(56).substr(1, 55)},
                      TextCase{"TwoHundred", recordWithLength(200),
                               recordWithLength(200).substr(1, 55)},
                      TextCase{"TwoFiftyFive", recordWithLength(255),
                               recordWithLength(255).substr(1, 55)}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quipstow
