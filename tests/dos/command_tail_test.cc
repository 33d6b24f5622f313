#include "platform/dos/command_tail.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quipstow::dos {
namespace {

// A program segment prefix's tail area: the length byte `length`, then
// `text`, then a CR as DOS puts it.
std::array<char, kCommandTailAreaSize> tailArea(unsigned length,
                                                const std::string& text) {
  std::array<char, kCommandTailAreaSize> area{};
  area[0] = static_cast<char>(length);
  for (std::size_t i = 0; i < text.size() && i + 1 < area.size(); ++i) {
    area[i + 1] = text[i];
  }
  if (text.size() + 1 < area.size()) area[text.size() + 1] = '\r';
  return area;
}

std::vector<std::string> wordsOf(std::string_view text) {
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(text, words);
  return {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(CommandTailTest, TheTextIsWhatTheLengthByteCounts) {
  auto area = tailArea(9, " /X A.TAG\r garbage");
  EXPECT_EQ(commandTailText(area), " /X A.TAG");
  EXPECT_EQ(commandTailText(tailArea(0, "")), "");
  // A length beyond the area stops at its end.
  std::string full(kMaxCommandTailLength, 'x');
  EXPECT_EQ(commandTailText(tailArea(255, full)), full);
}

TEST(CommandTailTest, CodesUpToBlankSeparateWordsAndNothingQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t ", {}},
      {" tags.txt", {"tags.txt"}},
      {" /x  my.tag\tout.txt ", {"/x", "my.tag", "out.txt"}},
      {std::string(" a\0b\x1f"
                   "c\x20"
                   "d",
                   8),
       {"a", "b", "c", "d"}},
      {" \"my file.txt\"", {"\"my", "file.txt\""}},
      {" a,b;c=d", {"a,b;c=d"}},
      {" \x7f\x80\xe9\xff", {"\x7f\x80\xe9\xff"}},
      {"tags.txt/x", {"tags.txt/x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordsOf(c.text), c.words) << c.text;
}

TEST(CommandTailTest, AFullTailOfOneLetterWordsGivesEveryWord) {
  // "x x ... x", as a tail that follows QUIPSTOW/ without a blank can be.
  std::string text = "x";
  while (text.size() < kMaxCommandTailLength) text += " x";
  EXPECT_EQ(wordsOf(text).size(), kMaxCommandTailWords);
}

}  // namespace
}  // namespace quipstow::dos
