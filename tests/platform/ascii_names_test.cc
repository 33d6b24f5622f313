#include "platform/ascii_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quipstow {
namespace {

// Every byte but the 26 letters of each case compares as itself alone: a
// code page's letters (0xE9, 0xC9) and the bytes next to the letters too.
TEST(AsciiNamesTest, OnlyTheAsciiLettersMatchInEitherCase) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      bool letters =
          (a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z';
      EXPECT_EQ(sameIgnoringCase(static_cast<char>(a), static_cast<char>(b)),
                a == b || letters)
          << a << " " << b;
    }
  }
}

TEST(AsciiNamesTest, ComparesWholeNamesTheirStartsAndTheirEnds) {
  EXPECT_TRUE(equalIgnoringCase("con", "CON"));
  EXPECT_FALSE(equalIgnoringCase("CON", "CONIN$"));
  EXPECT_FALSE(equalIgnoringCase("\xe9", "\xc9"));
  EXPECT_TRUE(startsWithIgnoringCase("PIPE\\name", "pipe\\"));
  EXPECT_FALSE(startsWithIgnoringCase("pip", "pipe\\"));
  EXPECT_TRUE(endsWithIgnoringCase("C:\\TOOLS\\QUIPSTOW.EXE", ".exe"));
  EXPECT_FALSE(endsWithIgnoringCase("exe", ".exe"));
}

TEST(AsciiNamesTest, DirectoryPrefixEndsAtTheLastSeparatorOrDrive) {
  struct Case {
    std::string_view name;
    std::string_view prefix;
  };
  for (const Case& c :
       {Case{"PX.TAG", ""}, Case{"A:PX.TAG", "A:"},
        Case{"SUB\\PX.TAG", "SUB\\"}, Case{"C:/ONE/TWO.TAG", "C:/ONE/"},
        Case{"\\\\?\\C:\\X\\", "\\\\?\\C:\\X\\"}, Case{"", ""}}) {
    EXPECT_EQ(directoryPrefix(c.name), c.prefix) << c.name;
  }
}

}  // namespace
}  // namespace quipstow
