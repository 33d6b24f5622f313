// Extractions through the built program: tag file bytes in, text bytes out.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace quipstow::e2e {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

// Prepares a tag file, written directly or made by an import, extracts it with the built program,
// then compares the resulting bytes with what the lines should give. Single tests cover file
// naming, repeated runs, a device as output, a round trip and an oversized tag file; a table of
// cases covers marks, length bytes and index steps. An extraction has two effects, so the checks
// look at both sides: the text gains the lines, and the current index in the tag file's header
// moves on by one or returns to 0.
const std::vector<std::string> kThreeLines = {"A", "BB", "CCC"};
const std::string kThreeLinesText = "A\r\nBB\r\nCCC\r\n";

TEST_F(ProgramTest, ExtractionAppendsBehindTheMarkOfALowerCaseTextFile) {
  writeFileBytes("px.tag", tagFile(-1, kThreeLines));
  // The text ends in byte 26, the mark. The first extracted line has to overwrite it, so "A"
  // starts at offset 3 and the mark is gone from the result.
  writeFileBytes("out.txt", "X\r\n\x1a");

  expectQuietSuccess(run({"/x", "px.tag", "out.txt"}));

  EXPECT_EQ(readFileBytes("out.txt"), "X\r\n" + kThreeLinesText);
  EXPECT_EQ(readFileBytes("px.tag"), tagFile(0, kThreeLines));
  // With both names still in lower case and nothing beside them, the run must have found the
  // existing out.txt instead of creating OUT.TXT.
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"out.txt", "px.tag"}));
}

TEST_F(ProgramTest, ExtractionCreatesTheTextFileUnderTheStoredName) {
  writeFileBytes("px.tag", tagFile(-1, kThreeLines));
  expectQuietSuccess(run({"/x", "px.tag", "out.txt"}));
  // With no text file in any case to reuse, the name from the command line is stored in upper
  // case: out.txt becomes OUT.TXT, while the existing px.tag keeps its spelling.
  EXPECT_EQ(readFileBytes("OUT.TXT"), kThreeLinesText);
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"OUT.TXT", "px.tag"}));
}

struct ExtractCase {
  const char* name;
  std::string tagFileBefore;
  std::optional<std::string> textBefore;  // none: no text file at all
  std::string textAfter;
  std::int16_t currentIndexAfter;
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class ExtractCaseTest : public ProgramTest,
                        public ::testing::WithParamInterface<ExtractCase> {};

// Every record but the header stays as it was, and of the header only the
// current index changes.
TEST_P(ExtractCaseTest, GivesTheTextBytes) {
  const ExtractCase& c = GetParam();
  writeFileBytes("PX.TAG", c.tagFileBefore);
  if (c.textBefore) writeFileBytes("PXTAG.TXT", *c.textBefore);

  expectQuietSuccess(run({"/X"}));

  EXPECT_EQ(readFileBytes("PXTAG.TXT"), c.textAfter);
  std::string expectedTagFile = c.tagFileBefore;
  // Only the 64 header bytes are swapped, so the comparison also covers the records and any stray
  // bytes behind them. Each case must therefore supply at least a whole header.
  expectedTagFile.replace(0, 64, tagHeader(c.currentIndexAfter));
  EXPECT_EQ(readFileBytes("PX.TAG"), expectedTagFile);
}

// Builds a 64-byte record whose length byte may disagree with its contents. The filler occupies
// the other 63 bytes, so a run that ignored length 0 would show 'q' in the text, and one that
// believed length 200 would write more than 55 'w'.
std::string recordWithLengthByte(char length, char filler) {
  std::string record(64, filler);
  record[0] = length;
  return record;
}

// The index cases step -1 to 0 and 1 to 2, but 3 with three lines wraps to 0. In the 128-byte case
// the text has 201 bytes, so the tail begins at offset 73 and the mark at offset 0 lies outside
// it. The literal with "c" and "d" is split because d is a hex digit and would otherwise join the
// \x1a escape.
INSTANTIATE_TEST_SUITE_P(
    TagFiles, ExtractCaseTest,
    ::testing::Values(
        ExtractCase{"HeaderOnlyGivesAnEmptyFile", tagFile(-1, {}), std::nullopt,
                    "", 0},
        ExtractCase{"EveryLineWithCrLf", tagFile(-1, kThreeLines), std::nullopt,
                    kThreeLinesText, 0},
        ExtractCase{"AppendedToALineWithoutLineEnd", tagFile(-1, kThreeLines),
                    "X", "X" + kThreeLinesText, 0},
        ExtractCase{"ExistingTextWithoutMarkKeptWhole", tagFile(-1, {"A"}),
                    "old\r\n", "old\r\nA\r\n", 0},
        ExtractCase{"MarkBeforeTheLast128BytesStays", tagFile(-1, {"A"}),
                    "\x1a" + std::string(200, 'x'),
                    "\x1a" + std::string(200, 'x') + "A\r\n", 0},
        ExtractCase{"IndexAdvancedWithinTheLines", tagFile(1, kThreeLines),
                    std::nullopt, kThreeLinesText, 2},
        ExtractCase{"IndexWrapsPastTheLastLine", tagFile(3, kThreeLines),
                    std::nullopt, kThreeLinesText, 0},
        ExtractCase{
            "LengthByte0GivesAnEmptyLine",
            tagHeader(-1) + recordWithLengthByte(0, 'q') + tagRecord("B"),
            std::nullopt, "\r\nB\r\n", 0},
        ExtractCase{"LengthByte200GivesTheFirst55",
                    tagHeader(-1) + recordWithLengthByte('\xc8', 'w'),
                    std::nullopt, std::string(55, 'w') + "\r\n", 0},
        ExtractCase{"CrAndMarkWrittenUnchanged",
                    tagFile(-1, {"a\rb",
                                 "c\x1a"
                                 "d"}),
                    std::nullopt,
                    "a\rb\r\nc\x1a"
                    "d\r\n",
                    0},
        ExtractCase{"TrailingBytesAreNoRecord",
                    tagFile(-1, {"A", "BB"}) + "0123456789", std::nullopt,
                    "A\r\nBB\r\n", 0}),
    CaseName());

TEST_F(ProgramTest, ExtractingTwiceGivesTheListTwice) {
  writeFileBytes("PX.TAG", tagFile(-1, kThreeLines));
  expectQuietSuccess(run({"/X"}));
  expectQuietSuccess(run({"-x"}));
  // The first run leaves no mark or other trailer, so the second copy follows directly. The index
  // goes from -1 to 0 and then to 1, which also shows that -x works like /X.
  EXPECT_EQ(readFileBytes("PXTAG.TXT"), kThreeLinesText + kThreeLinesText);
  EXPECT_EQ(storedCurrentIndex(readFileBytes("PX.TAG")), 1);
}

// Standard output, named as the text file, is a device: no mark is looked
// for and every line is passed on. It is the one run that writes there.
TEST_F(ProgramTest, ExtractionToStandardOutput) {
  writeFileBytes("PX.TAG", tagFile(-1, kThreeLines));
  ProgramOutcome outcome = run({"/X", "PX.TAG", "/dev/stdout"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, kThreeLinesText);
  EXPECT_EQ(outcome.standardError, "");
}

// Every byte but CR and 26 stands in some line; every length from 1 to 55
// appears three times.
std::vector<std::string> linesOfEveryLength() {
  std::vector<std::string> lines;
  // Not reset between lines, so the byte values run on: the first three lines hold 0, 1 and 2, the
  // next holds 3 and 4. The 4620 bytes needed pass through the whole range about 18 times.
  unsigned next = 0;
  for (std::size_t length = 1; length <= 55; ++length) {
    for (int copy = 0; copy < 3; ++copy) {
      std::string line;
      // Counts the bytes kept, not those tried, so a skipped value does not shorten the line: 12,
      // 14, 15 is one line of length 3. LF stays in, which means an import must not take a lone LF
      // for a line end.
      while (line.size() < length) {
        char c = static_cast<char>(next++ % 256);
        if (c != '\r' && c != '\x1a') line += c;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(ProgramTest, ImportThenExtractionRoundTripsEveryLine) {
  const std::vector<std::string> lines = linesOfEveryLength();
  const std::string text = textLines(lines);
  writeFileBytes("in.txt", text);

  expectQuietSuccess(run({"in.txt", "round.tag"}));
  expectQuietSuccess(run({"/X", "round.tag", "out.txt"}));

  // The index is 1 because the import that creates the file stores 0 and the extraction advances
  // it once.
  EXPECT_EQ(readFileBytes("ROUND.TAG"), tagFile(1, lines));
  std::string extracted = readFileBytes("OUT.TXT");
  // A plain comparison keeps unprintable bytes out of the failure output; the message gives the
  // first differing offset instead. The mismatch call takes both ends, so a text that is too short
  // or too long is handled.
  EXPECT_TRUE(extracted == text)
      << "the text differs from byte "
      << std::mismatch(extracted.begin(), extracted.end(), text.begin(),
                       text.end())
                 .first -
             extracted.begin();
}

// A tag file written by another program, beyond the 32767 lines that the
// format's indexes reach: every line is extracted, none dropped.
TEST_F(ProgramTest, ExtractionWritesEveryLineOfAnOversizedTagFile) {
  constexpr int kLines = 40000;
  std::vector<std::string> lines;
  for (int i = 1; i <= kLines; ++i)
    lines.push_back("line " + std::to_string(i));
  writeFileBytes("PX.TAG", tagFile(32767, lines));

  expectQuietSuccess(run({"/X"}));

  std::string extracted = readFileBytes("PXTAG.TXT");
  // The sizes are compared first because they print as two numbers, which shows dropped lines at
  // once; the full comparison after it prints no text.
  EXPECT_EQ(extracted.size(), textLines(lines).size());
  EXPECT_TRUE(extracted == textLines(lines));
  // The advanced index wraps where the header's 16 bits end.
  EXPECT_EQ(storedCurrentIndex(readFileBytes("PX.TAG")), 0);
}

}  // namespace
}  // namespace quipstow::e2e
