/*
 * Checks upperCase on each byte value and at its length limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/command_line.h"

namespace quipstow {
namespace {

TEST(UpperCaseTest, ChangesOnlyTheLettersAToZ) {
  for (int code = 0; code < 256; ++code) {
    char c = static_cast<char>(code);
    // 'a' is 97 and 'A' is 65, hence the 32.
    char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(code - 32) : c;
    EXPECT_EQ(upperCase(std::string(1, c)), std::string(1, expected))
        << "code " << code;
  }
}

TEST(UpperCaseTest, KeepsTheFirst255Characters) {
  EXPECT_EQ(upperCase(std::string(300, 'q')), std::string(255, 'Q'));
  // The explicit length 3 keeps the zero byte, which must not end the text.
  EXPECT_EQ(upperCase(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace quipstow
