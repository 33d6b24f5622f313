/*
 * Checks that oemFromWide converts a wide text to OEM bytes completely or reports failure, both
 * for a character the code page lacks and for a buffer that is too small.
 */
#include "platform/windows/program_arguments.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace quipstow {
namespace {

constexpr UINT kUnitedStatesOemCodePage = 437;

TEST(OemFromWideTest, TakesOnlyCharactersOfTheOemCodePage) {
  if (GetOEMCP() != kUnitedStatesOemCodePage) {
    GTEST_SKIP() << "the cases are those of OEM code page 437, not "
                 << GetOEMCP();
  }
  struct OemCase {
    std::wstring text;
    bool convertible;
    std::string oem;
  };
  const OemCase cases[] = {
      {L"", true, ""},
      {L"Tags.txt /x", true, "Tags.txt /x"},
      {L"\u0398\u00e9\u2591", true, "\xe9\x82\xb0"},
      // Best fit would give A, E and T; none of them may stand in.
      {L"\u0100", false, ""},
      {L"a\u20ac", false, ""},
      {L"\u0398\u0163", false, ""},
  };
  for (const OemCase& c : cases) {
    char oem[16];
    // A starting value that no case expects shows whether the length is set, even to 0 for the
    // empty text.
    std::size_t length = 99;
    EXPECT_EQ(oemFromWide(c.text, oem, length), c.convertible) << c.oem;
    if (c.convertible) {
      EXPECT_EQ(std::string(oem, length), c.oem);
    }
  }
  // Two bytes can't hold three characters, although each one is convertible.
  char small[2];
  std::size_t length = 0;
  EXPECT_FALSE(oemFromWide(L"abc", small, length)) << "no room for them all";
}

}  // namespace
}  // namespace quipstow
