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

// Each byte as the UTF-16 unit of the same code, and back.
std::wstring widened(std::string_view text) {
  std::wstring wide;
  for (char c : text)
    wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string narrowed(std::wstring_view text) {
  std::string narrow;
  for (wchar_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

// The words of the command line split as Windows keeps it, in UTF-16, when
// each byte is a unit of its own.
Words wideWordsOf(std::string_view commandLine, const ProgramFile& program) {
  std::wstring line = widened(commandLine);
  std::wstring baseName = widened(program.baseName);
  WideProgramFile wideProgram{
      baseName,
      [](std::wstring_view word, const void* context) {
        const auto& narrowProgram = *static_cast<const ProgramFile*>(context);
        return narrowProgram.isNamedBy(narrowed(word), narrowProgram.context);
      },
      &program};
  std::vector<std::wstring_view> views(line.size());
  views.resize(commandLineArguments(line, wideProgram, views));
  Words words;
  for (std::wstring_view view : views) words.push_back(narrowed(view));
  return words;
}

// The words of the command line as single bytes, which the split of the
// same line in UTF-16 units must give too.
Words wordsOf(std::string_view commandLine,
              const ProgramFile& program = kQuipstow) {
  // A word holds at least one character of the line.
  std::vector<std::string_view> views(commandLine.size());
  views.resize(commandLineArguments(commandLine, program, views));
  Words words(views.begin(), views.end());
  EXPECT_EQ(wideWordsOf(commandLine, program), words)
      << "split in UTF-16: " << commandLine;
  return words;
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

// In UTF-16, a unit is a separator, a folder mark or the option's "/" by its
// whole code, never by its low byte alone.
TEST(CommandLineArgumentsTest, UnitsOfUtf16AreTakenWhole) {
  struct WideCase {
    std::wstring commandLine;
    std::vector<std::wstring> expected;
  };
  const WideCase cases[] = {
      {L"quipstow a\u0120b\u0109c", {L"a\u0120b\u0109c"}},
      {L"quipstow\u012fx tags.txt", {L"tags.txt"}},
      {L"C:\\my\u015cquipstow/x", {}},
      {L"C:\\\u0398\\quipstow/x", {L"/x"}},
      {L"\u0398\u03b8 \u0398\u03b8.txt", {L"\u0398\u03b8.txt"}},
  };
  const WideProgramFile program{
      L"quipstow", [](std::wstring_view, const void*) { return false; }};
  for (const WideCase& c : cases) {
    std::vector<std::wstring_view> views(c.commandLine.size());
    views.resize(commandLineArguments(c.commandLine, program, views));
    EXPECT_EQ(std::vector<std::wstring>(views.begin(), views.end()), c.expected)
        << narrowed(c.commandLine);
  }
}

}  // namespace
}  // namespace quipstow
