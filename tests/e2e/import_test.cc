// Imports through the built program: text bytes in, tag file bytes out.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace quipstow::e2e {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

TEST_F(ProgramTest, TypicalRunCreatesTheTagFileFromALowerCaseTextFile) {
  // The 60 L are cut to 55, the empty line gives no record, and the last line counts although no
  // line end follows it. A new tag file starts at index -1, which this import moves to 0.
  const std::string text = "First tag line\r\n" + std::string(60, 'L') +
                           "\r\n\r\nLast line without a line end";
  writeFileBytes("tags.txt", text);

  expectQuietSuccess(run({"tags.txt"}));

  EXPECT_EQ(readFileBytes("PX.TAG"),
            tagFile(0, {"First tag line", std::string(55, 'L'),
                        "Last line without a line end"}));
  EXPECT_EQ(readFileBytes("tags.txt"), text);
  // Nothing else is left behind, a temporary file of the creation included.
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"PX.TAG", "tags.txt"}));
}

struct ImportCase {
  const char* name;
  std::string text;
  std::optional<std::string> tagFileBefore;  // none: no tag file at all
  // Compared as a whole, so bytes left over behind the last record fail a case too.
  std::string tagFileAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// bytes, so it has to stay in the namespace of ImportCase.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportCaseTest : public ProgramTest,
                       public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportCaseTest, GivesTheTagFileBytes) {
  const ImportCase& c = GetParam();
  writeFileBytes("tags.txt", c.text);
  // Without bytes from the case, the run itself has to create the tag file.
  if (c.tagFileBefore) writeFileBytes("PX.TAG", *c.tagFileBefore);

  expectQuietSuccess(run({"tags.txt"}));

  EXPECT_EQ(readFileBytes("PX.TAG"), c.tagFileAfter);
  EXPECT_EQ(readFileBytes("tags.txt"), c.text);
}

// The current index stands in bytes 7 and 8 of the header, low byte first: 1 and 0 give index 1.
// The record must have at least 9 bytes; it is taken by value, so the caller's header stays as it
// was.
std::string withCurrentIndexBytes(std::string record, char low, char high) {
  record[7] = low;
  record[8] = high;
  return record;
}

// As long as a real header, 64 bytes, but with nothing in it that the program would write itself.
const std::string kForeignHeader(64, 'Z');

// Each import moves the index on by one, even without a new line: 1 becomes 2, while 3 would
// become 4, past the three stored lines, and wraps to 0. The ten trailing bytes are no whole
// record, so the new one is written over them. "\x1a" is a literal of its own because the hex
// escape would otherwise take in the A and B, or the E and F, that follow. The string that begins
// with a zero byte needs its length, 4, or it would end up empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, ImportCaseTest,
    ::testing::Values(
        ImportCase{"EmptyText", "", std::nullopt, tagFile(0, {})},
        ImportCase{"LineEndsOnly", "\r\n\r\n\r\n", std::nullopt,
                   tagFile(0, {})},
        ImportCase{"MarkFirst",
                   "\x1a"
                   "AB\r\n",
                   std::nullopt, tagFile(0, {})},
        ImportCase{"EmptyLinePassedOver", "AB\r\n\r\nCD\r\n", std::nullopt,
                   tagFile(0, {"AB", "CD"})},
        ImportCase{"LongLinesCutTo55",
                   std::string(55, 'a') + "\r\n" + std::string(56, 'b') +
                       "\r\n" + std::string(300, 'c') + "\r\nXY\r\n",
                   std::nullopt,
                   tagFile(0, {std::string(55, 'a'), std::string(55, 'b'),
                               std::string(55, 'c'), "XY"})},
        ImportCase{"LastLineWithoutLineEnd", "AB\r\nCD", std::nullopt,
                   tagFile(0, {"AB", "CD"})},
        ImportCase{"BlanksAndTabAreNotEmpty", "   \r\n\t\r\n", std::nullopt,
                   tagFile(0, {"   ", "\t"})},
        ImportCase{"LineFeedsAloneEndNoLine", "AB\nCD\n", std::nullopt,
                   tagFile(0, {"AB\nCD\n"})},
        ImportCase{"CarriageReturnsAlone", "AB\rCD\r", std::nullopt,
                   tagFile(0, {"AB", "CD"})},
        ImportCase{"TextEndsAtTheMark",
                   "AB\r\nCD\x1a"
                   "EF\r\n",
                   std::nullopt, tagFile(0, {"AB", "CD"})},
        ImportCase{"BytesPassUnchanged", std::string("\0\x7f\xff\x1b", 4),
                   std::nullopt,
                   tagFile(0, {std::string("\0\x7f\xff\x1b", 4)})},
        ImportCase{"AppendedBehindTheOldLines", "X\r\nY\r\n",
                   tagFile(1, {"A", "BB", "CCC"}),
                   tagFile(2, {"A", "BB", "CCC", "X", "Y"})},
        ImportCase{"NoLineStillAdvancesAndWraps", "\r\n",
                   tagFile(3, {"A", "BB", "CCC"}),
                   tagFile(0, {"A", "BB", "CCC"})},
        ImportCase{"TrailingBytesOverwritten", "X",
                   tagFile(-1, {"A", "BB"}) + "0123456789",
                   tagFile(0, {"A", "BB", "X"})},
        ImportCase{"ForeignHeaderKeptButForTheIndex", "X\r\n",
                   withCurrentIndexBytes(kForeignHeader, 0, 0) + tagRecord("A"),
                   withCurrentIndexBytes(kForeignHeader, 1, 0) +
                       tagRecord("A") + tagRecord("X")}),
    CaseName());

TEST_F(ProgramTest, ImportingTwiceAppendsEveryLineTwice) {
  writeFileBytes("tags.txt", "one\r\ntwo\r\n");
  expectQuietSuccess(run({"tags.txt", "my.tag"}));
  // The second run finds the file of the first and doesn't look for lines already stored; the
  // index goes from -1 to 0 to 1.
  expectQuietSuccess(run({"tags.txt", "my.tag"}));
  EXPECT_EQ(readFileBytes("MY.TAG"), tagFile(1, {"one", "two", "one", "two"}));
}

TEST_F(ProgramTest, ALowerCaseTagFileIsFoundAndAppendedTo) {
  writeFileBytes("tags.txt", "new\r\n");
  writeFileBytes("px.tag", tagFile(-1, {"old"}));
  expectQuietSuccess(run({"tags.txt"}));
  EXPECT_EQ(readFileBytes("px.tag"), tagFile(0, {"old", "new"}));
  // A second file PX.TAG beside px.tag would show here.
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"px.tag", "tags.txt"}));
}

TEST_F(ProgramTest, NoArgumentsImportsALowerCaseDefaultTextFile) {
  writeFileBytes("pxtag.txt", "tag\r\n");
  expectQuietSuccess(run({}));
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(0, {"tag"}));
}

// A start without even the program's name, which some systems pass on as
// it is, is a start without arguments. Linux gives such a start an empty
// name itself; the split of the words is tested apart for the empty argv.
TEST_F(ProgramTest, AStartWithNoWordsAtAllImportsTheDefaultTextFile) {
  if (testing::programRunsBehindPrefix()) {
    GTEST_SKIP() << "behind an emulator the start takes the emulator's words";
  }
  writeFileBytes("pxtag.txt", "tag\r\n");
  // execve searches no PATH, so this has to be a path that holds from the test's directory.
  const std::string program = testing::testedProgram();
  testing::CapturedChild child([&] {
    int input = ::open("/dev/null", O_RDONLY);
    // Returning early leaves the program unstarted, and the missing tag lines then fail the test.
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) return;
    // The list holds its closing null alone, so not even argv[0] is passed.
    char* const noWords[] = {nullptr};
    ::execve(program.c_str(), noWords, environ);
  });
  expectQuietSuccess(child.wait());
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(0, {"tag"}));
}

// The sample shipped beside the sources shows every rule of the text side.
TEST_F(ProgramTest, TheShippedExampleImportsAsItSays) {
  const auto example =
      std::filesystem::path(QUIPSTOW_EXAMPLES_DIR) / "PXTAG.TXT";
  // The copy gets the default name in the test's own directory, so the run needs no arguments and
  // the shipped file is not touched.
  writeFileBytes("PXTAG.TXT", readFileBytes(example.string()));

  // Two of the lines below are cut at 55 bytes: the blank after "only" is the 55th of its line,
  // and "characte" loses its last letter.
  expectQuietSuccess(run({}));

  EXPECT_EQ(
      readFileBytes("PX.TAG"),
      tagFile(0, {"Each line of this file becomes one Palavex tag line.",
                  "This line holds exactly fifty-five characters, no more.",
                  "A line that runs past fifty-five characters keeps only ",
                  "The empty line above gives no tag line.",
                  "   Leading blanks are kept, and so is a\ttab.",
                  "Whatever a tag line holds past its fifty-fifth characte",
                  "The end-of-file mark on the next line ends the text."}));
}

}  // namespace
}  // namespace quipstow::e2e
