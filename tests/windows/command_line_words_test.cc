#include "platform/windows/command_line_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quipstow {
namespace {

using Words = std::vector<std::string>;

// The program as it lies in C:\tools\quipstow, reached with forward slashes.
bool namesQuipstowInTools(std::string_view word, const void*) {
  static const std::set<std::string_view> kPaths = {
      "C:/tools/quipstow/quipstow.exe", "C:/tools/quipstow/quipstow",
      "c:/TOOLS/quipstow/QUIPSTOW.EXE"};
  return kPaths.count(word) != 0;
}

const ProgramFile kQuipstow{"quipstow", namesQuipstowInTools};

Words wordsOf(std::string_view commandLine,
              const ProgramFile& program = kQuipstow) {
  // A word holds at least one character of the line.
  std::vector<std::string_view> views(commandLine.size());
  views.resize(commandLineArguments(commandLine, program, views));
  return Words(views.begin(), views.end());
}

// Past the room given, the words are counted, not kept.
TEST(CommandLineArgumentsTest, CountsTheWordsBeyondTheRoomGiven) {
  std::string_view views[2];
  EXPECT_EQ(commandLineArguments("quipstow a b  c", kQuipstow, views), 3u);
  EXPECT_EQ(views[0], "a");
  EXPECT_EQ(views[1], "b");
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
      // UTF-8 passes whole.
      {"quipstow \xce\x98\xce\x98.txt", {"\xce\x98\xce\x98.txt"}},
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

TEST(CommandLineArgumentsTest, ProgramNameEndsAtASlashBehindItsBaseName) {
  const SplitCase cases[] = {
      {"quipstow/x", {"/x"}},
      {"QUIPSTOW.EXE/X tags.txt", {"/X", "tags.txt"}},
      {"C:\\TOOLS\\QUIPSTOW/X", {"/X"}},
      {"a:quipstow/x", {"/x"}},
      {"quipstow//x", {"//x"}},
      // The last such "/" counts, past a folder of the program's name.
      {"C:/quipstow/tools/quipstow/x", {"/x"}},
      // Only the whole base name, with or without .exe, ends the name.
      {"myquipstow/x", {}},
      {"quipstowx/x", {}},
      {"quipstow.ex/x", {}},
      {"quipstow.exe.exe/x", {}},
      // Forward-slash paths of the program itself stay whole.
      {"C:/tools/quipstow.exe /x", {"/x"}},
      {"C:/tools/quipstow/quipstow.exe /x", {"/x"}},
      {"c:/TOOLS/quipstow/QUIPSTOW.EXE /x", {"/x"}},
      {"C:/tools/quipstow/quipstow /x", {"/x"}},
      // A path that isn't the program's is cut behind the base name.
      {"C:/other/quipstow/quipstow.exe /x", {"/quipstow.exe", "/x"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(wordsOf(c.commandLine), c.expected)
        << "command line: " << c.commandLine;
  }
}

TEST(CommandLineArgumentsTest, TheBaseNameIsThatOfTheProgramsOwnFile) {
  const ProgramFile renamed{
      "qs", [](std::string_view, const void*) { return false; }};
  EXPECT_EQ(wordsOf("qs/x", renamed), Words{"/x"});
  EXPECT_EQ(wordsOf("QS.EXE/X", renamed), Words{"/X"});
  EXPECT_EQ(wordsOf("quipstow/x", renamed), Words{});
}

}  // namespace
}  // namespace quipstow
