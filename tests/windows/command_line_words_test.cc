#include "platform/windows/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quipstow {
namespace {

using Words = std::vector<std::string>;

Words wordsOf(std::string_view commandLine) {
  Words words;
  for (std::string_view word : commandLineArguments(commandLine)) {
    words.emplace_back(word);
  }
  return words;
}

struct SplitCase {
  std::string commandLine;
  Words expected;
};

TEST(CommandLineArgumentsTest, DropsTheProgramNameAndSplitsAtCodes0To32) {
  const SplitCase cases[] = {
      {"quipstow", {}},
      {"quipstow   ", {}},
      {"quipstow tags.txt", {"tags.txt"}},
      {"QUIPSTOW.EXE /x my.tag out.txt", {"/x", "my.tag", "out.txt"}},
      {"quipstow \t tags.txt\t\tmy.tag  ", {"tags.txt", "my.tag"}},
      {std::string("quipstow a\x01"
                   "b\x1f"
                   "c") +
           '\0' + "d",
       {"a", "b", "c", "d"}},
      // Quotation marks join nothing and stay in the words.
      {"quipstow \"my file.txt\"", {"\"my", "file.txt\""}},
      {"quipstow \"\" \"", {"\"\"", "\""}},
      {"quipstow a,b;c=d", {"a,b;c=d"}},
      {"quipstow tags.txt/x my-tags.txt", {"tags.txt/x", "my-tags.txt"}},
      {"quipstow \x7f\x80\xff", {"\x7f\x80\xff"}},
      // The program's name is quoted when its path holds a blank.
      {"\"C:\\Program Files\\quipstow.exe\" /x", {"/x"}},
      {"\"C:\\Program Files\\quipstow.exe\"/x", {"/x"}},
      {"\"C:\\Program Files\\quipstow.exe", {}},
      {"C:\\Tools\\quipstow.exe\ttags.txt", {"tags.txt"}},
      {"", {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(wordsOf(c.commandLine), c.expected)
        << "command line: " << c.commandLine;
  }
}

}  // namespace
}  // namespace quipstow
