/*
 * Checks how an argument list is settled into a mode and two file names, or ends in the usage
 * screen. Table rows go through expectParses to parse, which runs the parser in process over a
 * file system that logs its calls and folds the outcome into one string. A row therefore compares
 * a single text, an exit status of 0 and the file calls made. Real files matter only to the last
 * test, which prepares a temporary directory for each situation.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/usage_screen.h"

namespace quipstow {
namespace {

using testing::FaultyFileSystem;
using testing::InProcessRun;
using testing::NativeFileSystem;
using testing::runInProcess;
using testing::ScopedTempDir;
using testing::writeFileBytes;

constexpr std::string_view kUsageScreen = testing::kUsageScreenBytes;

// What a parse settled, or the console of a parse that showed the usage
// screen, and the file calls that parsing made.
struct Parse {
  std::string result;
  // Starts at a value that no row expects; parse replaces it with the status of the run.
  int exitStatus = -1;
  std::vector<std::string> calls;
};

// The settled line stays empty unless parseCommandLine returns, so a result equal to the usage
// screen also proves that the parser ended the run there.
Parse parse(const std::vector<std::string>& words) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  std::string settledLine;
  InProcessRun run = runInProcess(files, [&](Platform& platform) {
    // These views point into `words`, which outlives the run.
    std::vector<std::string_view> arguments(words.begin(), words.end());
    CommandLine line = parseCommandLine(platform, arguments);
    // Copied out as text here because `line` ends with the lambda.
    settledLine = (line.extractMode ? "extract " : "import ") +
                  std::string(line.inputName.view()) + " > " +
                  std::string(line.outputName.view()) + "\r\n";
  });
  return {run.console + settledLine, run.exitStatus, run.calls};
}

std::string settled(std::string_view text) {
  return std::string(text) + "\r\n";
}

struct ParseCase {
  std::vector<std::string> arguments;
  std::string result;  // the usage screen or what the parser settled
  // A row that leaves this out demands that parsing made no file call.
  std::vector<std::string> calls{};
};

void expectParses(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    std::string shown;
    // Brackets keep word limits visible in the trace: "a.txt" and an empty word show as [a.txt][].
    for (const std::string& word : c.arguments) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    Parse parsed = parse(c.arguments);
    EXPECT_EQ(parsed.result, c.result);
    // Both outcomes end with 0, so only the result text tells them apart.
    EXPECT_EQ(parsed.exitStatus, 0);
    EXPECT_EQ(parsed.calls, c.calls);
  }
}

TEST(ParseCommandLineTest, SettlesModeAndNamesOrShowsTheUsageScreen) {
  const std::string usage(kUsageScreen);
  // An option is settled by its mark and the letter after it, so "/XYZ" extracts like "/X",
  // wherever it stands among the names. The names left over fill input, then output, and a third
  // one brings the usage screen, as does a wildcard even within an option ("/X?"). Quotation marks
  // stay part of a name, and bytes from 0x80 up pass unchanged.
  expectParses({
      {{"tags.txt"}, settled("import TAGS.TXT > PX.TAG")},
      {{"tags.txt", "my.tag"}, settled("import TAGS.TXT > MY.TAG")},
      {{"/X"}, settled("extract PX.TAG > PXTAG.TXT")},
      {{"/x", "my.tag", "out.txt"}, settled("extract MY.TAG > OUT.TXT")},
      {{"my.tag", "/X"}, settled("extract MY.TAG > PXTAG.TXT")},
      {{"my.tag", "-x", "out.txt"}, settled("extract MY.TAG > OUT.TXT")},
      {{"-X"}, settled("extract PX.TAG > PXTAG.TXT")},
      {{"/XYZ"}, settled("extract PX.TAG > PXTAG.TXT")},
      {{"-xanything"}, settled("extract PX.TAG > PXTAG.TXT")},
      {{"/X", "/X"}, settled("extract PX.TAG > PXTAG.TXT")},
      {{"/Y"}, usage},
      {{"-A"}, usage},
      {{"//X"}, usage},
      {{"-"}, usage},
      {{"/"}, usage},
      {{"/?"}, usage},
      {{"/X?"}, usage},
      {{"tag?.txt"}, usage},
      {{"*.txt"}, usage},
      {{"a.txt", "b.tag", "c.txt"}, usage},
      {{"/X", "a.tag", "b.txt", "c.txt"}, usage},
      {{"a.txt", "b.tag", "/Y"}, usage},
      {{"my-tags.txt"}, settled("import MY-TAGS.TXT > PX.TAG")},
      {{"tags.txt/x"}, settled("import TAGS.TXT/X > PX.TAG")},
      {{"\"my", "file.txt\""}, settled("import \"MY > FILE.TXT\"")},
      {{"\xE4t\x80\xFF.txt"}, settled("import \xE4T\x80\xFF.TXT > PX.TAG")},
  });
}

// On this host an absolute path begins with the option mark "/"; one that
// holds a further "/" from its third character on is a name.
TEST(ParseCommandLineTest, TakesAbsolutePathsAsNames) {
  const std::string usage(kUsageScreen);
  // "/x/" has its further "/" as third character and is a name, while "//X" in the table above has
  // it as second and is refused. A wildcard is refused in a path too.
  expectParses({
      {{"/home/user/tags.txt"}, settled("import /HOME/USER/TAGS.TXT > PX.TAG")},
      {{"/x/"}, settled("import /X/ > PX.TAG")},
      {{"/./name"}, settled("import /./NAME > PX.TAG")},
      {{"/X", "/tmp/a.tag", "/tmp/b.txt"},
       settled("extract /TMP/A.TAG > /TMP/B.TXT")},
      {{"/home/user/tag?.txt"}, usage},
  });
}

TEST(ParseCommandLineTest, TakesEachElementWhole) {
  const std::string usage(kUsageScreen);
  const std::string longest(255, 'n');
  // One character over the limit is refused, not cut down to 255.
  const std::string oneTooLong(256, 'n');
  const std::string name100(100, 'n');
  expectParses({
      {{"my file.txt"}, settled("import MY FILE.TXT > PX.TAG")},
      {{name100}, settled("import " + std::string(100, 'N') + " > PX.TAG")},
      {{longest}, settled("import " + std::string(255, 'N') + " > PX.TAG")},
      {{oneTooLong}, usage},
      {{""}, usage},
      {{"a.txt", ""}, usage},
  });
}

TEST(ParseCommandLineTest, TakesAtMost255Arguments) {
  // 254 options and one name make exactly 255, with the name last, so the row fails if the last
  // argument is dropped.
  std::vector<std::string> most(254, "/X");
  most.push_back("my.tag");
  // Repeating "/X" is harmless in itself, so only the count can bring the usage screen here.
  std::vector<std::string> tooMany(256, "/X");
  expectParses({
      {most, settled("extract MY.TAG > PXTAG.TXT")},
      {tooMany, std::string(kUsageScreen)},
  });
}

// Without arguments the parser probes the default text file, which counts as
// present only when it opens for reading and writing.
TEST(ParseCommandLineTest, ProbesTheDefaultTextFileOnlyWithoutArguments) {
  // The log holds the same single call in all three situations, whatever the probe finds.
  const std::vector<std::string> probe = {"mayOpenForReadWrite PXTAG.TXT"};
  {
    ScopedTempDir dir;
    // Stored in lower case, yet the upper-case probe finds it.
    writeFileBytes("pxtag.txt", "tag\r\n");
    expectParses({{{}, settled("import PXTAG.TXT > PX.TAG"), probe}});
  }
  {
    ScopedTempDir dir;
    writeFileBytes("PXTAG.TXT", "tag\r\n");
    testing::makeReadOnly("PXTAG.TXT");
    expectParses({{{}, std::string(kUsageScreen), probe}});
  }
  {
    ScopedTempDir dir;
    expectParses({{{}, std::string(kUsageScreen), probe}});
  }
}

}  // namespace
}  // namespace quipstow
