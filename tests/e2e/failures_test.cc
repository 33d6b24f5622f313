// Every failure that real files can bring about, through the built program:
// the console bytes, the exit status, and every file in the directory after.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "support/usage_screen.h"

namespace quipstow::e2e {
namespace {

using testing::makeReadOnly;
using testing::readFileBytes;
using testing::writeFileBytes;

// What a directory entry holds: a file's bytes, or a mark for the others.
const std::string kDirectory = "<directory>";
using DirectoryContents = std::map<std::string, std::string>;

// Names are looked up relative to the current directory, so this describes the directory the test
// is standing in. A subdirectory is recorded by its mark alone and its contents are not looked at.
DirectoryContents directoryContents() {
  DirectoryContents contents;
  for (const std::string& name : directoryEntries()) {
    contents[name] =
        std::filesystem::is_directory(name) ? kDirectory : readFileBytes(name);
  }
  return contents;
}

// Compares without printing whole files, some of which are megabytes long.
void expectDirectoryHolds(const DirectoryContents& expected) {
  // Not const, because the lookup below uses operator[], which a const map lacks.
  DirectoryContents actual = directoryContents();
  std::set<std::string> expectedNames;
  std::set<std::string> actualNames;
  for (const auto& [name, bytes] : expected) expectedNames.insert(name);
  for (const auto& [name, bytes] : actual) actualNames.insert(name);
  // The names are compared first, so a missing or extra file is reported by name. Stopping here on
  // a difference also means that the lookup below finds an entry for each expected name and
  // inserts no empty one.
  ASSERT_EQ(actualNames, expectedNames);
  for (const auto& [name, bytes] : expected) {
    const std::string& got = actual[name];
    // Both sides have to be short: one unexpectedly long file would otherwise be printed whole
    // next to its short expectation.
    if (bytes.size() < 256 && got.size() < 256) {
      EXPECT_EQ(got, bytes) << name;
    } else {
      // EXPECT_TRUE keeps googletest from printing the two operands. The four-iterator form of
      // std::mismatch stops at the end of the shorter string, so when one is a prefix of the
      // other, the reported offset is the shorter one's length.
      EXPECT_TRUE(got == bytes)
          << name << ": " << got.size() << " bytes, expected " << bytes.size()
          << ", first difference at byte "
          << std::mismatch(got.begin(), got.end(), bytes.begin(), bytes.end())
                     .first -
                 got.begin();
    }
  }
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper but not the
// test that called it. create_directory returns false for a directory that already exists, which
// counts as a failure here too.
void makeDirectory(const std::string& name) {
  ASSERT_TRUE(std::filesystem::create_directory(name)) << name;
}

// The bytes go in first, while the file can still be written.
void writeReadOnly(const std::string& name, const std::string& bytes) {
  writeFileBytes(name, bytes);
  makeReadOnly(name);
}

// Gives one file two names. A write through either name shows up under both, which is what the
// cases about a run's own input rely on.
void hardLink(const std::string& existing, const std::string& name) {
  ASSERT_EQ(::link(existing.c_str(), name.c_str()), 0) << name;
}

std::vector<std::string> numberedLines(int count, std::size_t width) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(std::string(width - number.size(), '.') + number);
  }
  return lines;
}

const std::string kText = "A\r\n";
const std::string kTagFile = tagFile(-1, {"A"});
// An end-of-file mark, 0x1a, follows the first line. Where a run cuts the text at the mark,
// "X\r\n" is left; where it must not touch the text, all five bytes stay. The character after the
// escape must not be a hexadecimal digit, or the compiler would read it as part of the escape.
const std::string kMarkedText = "X\r\n\x1aY";
// Too short for the 64-byte header of a tag file.
const std::string kTenBytes = "0123456789";
const std::string kNotFoundTags = "TAGS.TXT not found.\r\nError 1 halting!\r\n";
const std::string kNotFoundPxTag = "PX.TAG not found.\r\nError 1 halting!\r\n";
// An exit status keeps the low eight bits of the code, so the cases with this message expect 547 -
// 512 = 35.
const std::string kIncompatible =
    "Incompatible tag file.\r\nError 547 halting!\r\n";
const std::string kGeneralFileError =
    "General file error.\r\nError 101 halting!\r\n";
// A text that the tag file's place would take, and a tag file whose 26
// characters long tag line has an end-of-file mark as its length byte.
const std::string kLongText =
    "a text of the user's own, long enough to be taken for a tag file\r\n";
// The length 26 is 0x1a, the same byte as the mark in kMarkedText. The cases that use this file
// expect it back unchanged, so a cut at that byte would show.
const std::string kTags =
    tagFile(1, {"coffee break", "twenty-six characters long", "tea"});

// One run and all that it must leave behind. `setUp` is a function so that its files are made when
// the test runs, in that test's directory, and not when the table is built. `after` lists the
// whole directory, so a stray file fails the case as well, and its names are compared with their
// case.
struct FailureCase {
  const char* name;
  std::function<void()> setUp;
  std::vector<std::string> arguments;
  std::string console;
  int exitStatus;
  DirectoryContents after;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureCaseTest : public ProgramTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureCaseTest, EndsWithItsMessageAndStatus) {
  const FailureCase& c = GetParam();
  c.setUp();
  expectFailure(run(c.arguments), c.console, c.exitStatus);
  expectDirectoryHolds(c.after);
}

// An import given one argument uses PX.TAG as its tag file; "/X" alone extracts PX.TAG to
// PXTAG.TXT. An existing file is found whatever the case of its name, and keeps the spelling it
// has on disk.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, FailureCaseTest,
    ::testing::Values(
        FailureCase{
            "ImportTextMissing", [] {}, {"tags.txt"}, kNotFoundTags, 1, {}},
        FailureCase{"ImportTextReadOnly",
                    [] { writeReadOnly("tags.txt", kText); },
                    {"tags.txt"},
                    kNotFoundTags,
                    1,
                    {{"tags.txt", kText}}},
        FailureCase{"ImportTextIsADirectory",
                    [] { makeDirectory("tags.txt"); },
                    {"tags.txt"},
                    kNotFoundTags,
                    1,
                    {{"tags.txt", kDirectory}}},
        FailureCase{
            "ExtractTagFileMissing", [] {}, {"/X"}, kNotFoundPxTag, 1, {}},
        FailureCase{"ExtractTagFileReadOnlyLeavesTheText",
                    [] {
                      // A read-only tag file counts as not found even for an extraction, which
                      // also writes to its header. The text keeps its mark and the byte after it,
                      // which shows that the run ended before opening the text.
                      writeReadOnly("PX.TAG", kTagFile);
                      writeFileBytes("PXTAG.TXT", kMarkedText);
                    },
                    {"/X"},
                    kNotFoundPxTag,
                    1,
                    {{"PX.TAG", kTagFile}, {"PXTAG.TXT", kMarkedText}}},
        FailureCase{"ImportTagFileReadOnly",
                    [] {
                      // The text has to be present and writable, or the run would end earlier with
                      // error 1.
                      writeFileBytes("tags.txt", kText);
                      writeReadOnly("PX.TAG", kTagFile);
                    },
                    {"tags.txt"},
                    "Error 2 halting!\r\n",
                    2,
                    {{"tags.txt", kText}, {"PX.TAG", kTagFile}}},
        FailureCase{"ImportTagFileIsADirectory",
                    [] {
                      // The lower-case directory stands in the way of the default PX.TAG; the
                      // expected contents show that no second entry is created beside it.
                      writeFileBytes("tags.txt", kText);
                      makeDirectory("px.tag");
                    },
                    {"tags.txt"},
                    "Error 2 halting!\r\n",
                    2,
                    {{"tags.txt", kText}, {"px.tag", kDirectory}}},
        FailureCase{"ImportTagFileDirectoryMissing",
                    [] { writeFileBytes("tags.txt", kText); },
                    {"tags.txt", "nodir/px.tag"},
                    "Error 2 halting!\r\n",
                    2,
                    {{"tags.txt", kText}}},
        FailureCase{"ExtractTextDirectoryMissing",
                    [] { writeFileBytes("PX.TAG", kTagFile); },
                    {"/X", "PX.TAG", "nodir/out.txt"},
                    "Error 3 halting!\r\n",
                    3,
                    {{"PX.TAG", kTagFile}}},
        FailureCase{"ExtractTextReadOnly",
                    [] {
                      // Refused when it is opened, so the text is not cut at its mark.
                      writeFileBytes("PX.TAG", kTagFile);
                      writeReadOnly("PXTAG.TXT", kMarkedText);
                    },
                    {"/X"},
                    "Error 5 halting!\r\n",
                    5,
                    {{"PX.TAG", kTagFile}, {"PXTAG.TXT", kMarkedText}}},
        FailureCase{"ExtractTextIsADirectory",
                    [] {
                      writeFileBytes("PX.TAG", kTagFile);
                      makeDirectory("pxtag.txt");
                    },
                    {"/X"},
                    "Error 5 halting!\r\n",
                    5,
                    {{"PX.TAG", kTagFile}, {"pxtag.txt", kDirectory}}},
        FailureCase{"ImportTenByteTagFile",
                    [] {
                      writeFileBytes("tags.txt", kText);
                      writeFileBytes("PX.TAG", kTenBytes);
                    },
                    {"tags.txt"},
                    kIncompatible,
                    35,
                    {{"tags.txt", kText}, {"PX.TAG", kTenBytes}}},
        FailureCase{"ImportStoredIndexBelowMinusOne",
                    [] {
                      // The size is right, a header and one record, so it is the index that is
                      // refused: -1 is the lowest that the other cases get past.
                      writeFileBytes("tags.txt", kText);
                      writeFileBytes("PX.TAG", tagFile(-2, {"A"}));
                    },
                    {"tags.txt"},
                    kIncompatible,
                    35,
                    {{"tags.txt", kText}, {"PX.TAG", tagFile(-2, {"A"})}}},
        FailureCase{"ExtractTenByteTagFileCreatesTheText",
                    [] { writeFileBytes("PX.TAG", kTenBytes); },
                    {"/X"},
                    kIncompatible,
                    35,
                    {{"PX.TAG", kTenBytes}, {"PXTAG.TXT", ""}}},
        FailureCase{"ExtractTenByteTagFileCutsTheText",
                    [] {
                      // The text is opened, and cut at its mark, before the tag file's header is
                      // checked. That is why a run that fails on the header still leaves "X\r\n"
                      // here, and an empty new text in the case above.
                      writeFileBytes("PX.TAG", kTenBytes);
                      writeFileBytes("pxtag.txt", kMarkedText);
                    },
                    {"/X"},
                    kIncompatible,
                    35,
                    {{"PX.TAG", kTenBytes}, {"pxtag.txt", "X\r\n"}}},
        FailureCase{"ImportBeyondTheLastTagLine",
                    [] {
                      writeFileBytes("tags.txt", kText);
                      // 32767 is the largest value of a signed 16-bit index, so the file is full
                      // and one more line has to fail. With its header it takes 32768 * 64 bytes,
                      // 2 MiB. The width of 5 just fits the last number.
                      writeFileBytes("PX.TAG",
                                     tagFile(-1, numberedLines(32767, 5)));
                    },
                    {"tags.txt"},
                    kGeneralFileError,
                    101,
                    {{"tags.txt", kText},
                     {"PX.TAG", tagFile(-1, numberedLines(32767, 5))}}},
        FailureCase{"ImportIntoItsOwnHardLink",
                    [] {
                      // The two names differ, so comparing names could not reveal that they are
                      // one file. The check also comes before the header's: three bytes of text
                      // would otherwise be reported as an incompatible tag file.
                      writeFileBytes("tags.txt", kText);
                      hardLink("tags.txt", "px.tag");
                    },
                    {"tags.txt"},
                    "TAGS.TXT is also the output file.\r\nError 5 halting!\r\n",
                    5,
                    {{"tags.txt", kText}, {"px.tag", kText}}},
        FailureCase{"ImportIntoItsOwnNameInOtherCase",
                    [] { writeFileBytes("tags.txt", kText); },
                    {"tags.txt", "Tags.Txt"},
                    "TAGS.TXT is also the output file.\r\nError 5 halting!\r\n",
                    5,
                    {{"tags.txt", kText}}},
        FailureCase{"ExtractIntoItsOwnHardLink",
                    [] {
                      writeFileBytes("PX.TAG", kTagFile);
                      hardLink("PX.TAG", "out.txt");
                    },
                    {"/X", "PX.TAG", "out.txt"},
                    "PX.TAG is also the output file.\r\nError 5 halting!\r\n",
                    5,
                    {{"PX.TAG", kTagFile}, {"out.txt", kTagFile}}},
        // The two names the wrong way round: the text is a tag file.
        FailureCase{"ExtractOntoATagFileInTheTextsPlace",
                    [] {
                      // This text is 66 bytes long, more than a header, so its size alone does not
                      // rule it out as a tag file.
                      writeFileBytes("out.txt", kLongText);
                      writeFileBytes("q.tag", kTags);
                    },
                    {"/x", "out.txt", "q.tag"},
                    "Q.TAG is a tag file.\r\nError 5 halting!\r\n",
                    5,
                    {{"out.txt", kLongText}, {"q.tag", kTags}}},
        FailureCase{"ImportOfATagFileInTheTextsPlace",
                    [] {
                      writeFileBytes("PX.TAG", kTags);
                      writeFileBytes("PXTAG.TXT", kLongText);
                    },
                    {"PX.TAG", "PXTAG.TXT"},
                    "PX.TAG is a tag file.\r\nError 5 halting!\r\n",
                    5,
                    {{"PX.TAG", kTags}, {"PXTAG.TXT", kLongText}}},
        // Told before the text is opened for writing, which a read-only
        // file refuses with the code alone.
        FailureCase{"ExtractOntoAReadOnlyTagFileInTheTextsPlace",
                    [] {
                      writeFileBytes("PX.TAG", kTagFile);
                      writeReadOnly("old.tag", kTags);
                    },
                    {"/x", "PX.TAG", "old.tag"},
                    "OLD.TAG is a tag file.\r\nError 5 halting!\r\n",
                    5,
                    {{"PX.TAG", kTagFile}, {"old.tag", kTags}}},
        FailureCase{"ImportOfANewTagFilesHeaderAlone",
                    [] { writeFileBytes("new.tag", tagFile(-1, {})); },
                    {"new.tag", "other.tag"},
                    "NEW.TAG is a tag file.\r\nError 5 halting!\r\n",
                    5,
                    {{"new.tag", tagFile(-1, {})}}}),
    CaseName());

// The screen goes to standard error although the status is 0, and the run must not create a tag
// file in the empty directory.
TEST_F(ProgramTest, NoArgumentsAndNoDefaultTextShowTheUsageScreen) {
  ProgramOutcome outcome = run({});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, testing::kUsageScreenBytes);
  EXPECT_TRUE(directoryEntries().empty());
}

// A full device fails the first line passed on to it: the code alone, and
// the tag file keeps its old header.
TEST_F(ProgramTest, ExtractionToAFullDevice) {
  writeFileBytes("PX.TAG", tagFile(-1, {"A", "BB"}));
  // Linux lets /dev/full be opened and fails writes to it with "no space left", so the error comes
  // from writing and not from opening.
  expectFailure(run({"/X", "PX.TAG", "/dev/full"}), "Error 101 halting!\r\n",
                101);
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(-1, {"A", "BB"}));
}

// The file-size limit stands in for a disk that fills up.
TEST_F(ProgramTest, ImportOntoAFullDiskKeepsTheRecordsBefore) {
  writeFileBytes("tags.txt", "a\r\nb\r\nc\r\nd\r\n");
  writeFileBytes("PX.TAG", tagFile(-1, {"old"}));

  ProgramOptions fullAtFourRecords;
  // Room for 256 bytes: the header, "old", "a" and "b". The record for "c" would start at the
  // limit, so it fails and "d" is not reached.
  fullAtFourRecords.fileSizeLimit = 4 * 64;
  expectFailure(run({"tags.txt"}, fullAtFourRecords), kGeneralFileError, 101);

  // The records that fitted stay, and the header still holds -1.
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(-1, {"old", "a", "b"}));
}

// An extraction whose text outgrows a limit in bytes. The limit has to be smaller than the text,
// `lines` times 57 bytes, or the run would succeed.
struct FullDiskExtraction {
  const char* name;
  int lines;
  rlim_t fileSizeLimit;
  // Whether the text ran out of room only when it was closed, after the tag
  // file had been closed with its new header.
  bool failsAtClose;
};

void PrintTo(const FullDiskExtraction& c, std::ostream* os) { *os << c.name; }

class FullDiskExtractionTest
    : public ProgramTest,
      public ::testing::WithParamInterface<FullDiskExtraction> {};

// Text reaches the disk in 128 KiB blocks: what was passed on before the disk
// filled stays, up to the last byte that found room.
TEST_P(FullDiskExtractionTest, KeepsWhatWasWrittenOut) {
  const FullDiskExtraction& c = GetParam();
  const std::vector<std::string> lines = numberedLines(c.lines, 55);
  // Written by the test itself, outside the limit set for the run. The tag file is larger than the
  // limit, but its header lies at the very start, where the run can still rewrite it.
  writeFileBytes("PX.TAG", tagFile(-1, lines));

  ProgramOptions options;
  options.fileSizeLimit = c.fileSizeLimit;
  expectFailure(run({"/X"}, options), "Error 101 halting!\r\n", 101);

  // The limit need not fall at the end of a line: 80000 bytes are 1403 lines of 57 bytes and 29
  // bytes of the next. EXPECT_TRUE avoids printing texts of this size.
  EXPECT_TRUE(
      readFileBytes("PXTAG.TXT") ==
      textLines(lines).substr(0, static_cast<std::size_t>(c.fileSizeLimit)));
  // An index of 0 shows that the new header was written before the text failed; -1 shows that the
  // run ended before that.
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(c.failsAtClose ? 0 : -1, lines));
}

// A line is 55 characters and CR LF. 6000 lines make 342000 bytes: the first block of 131072 fits
// under 200000, and the second runs into the limit midway. 1500 lines make 85500 bytes, less than
// one block, so nothing is written until the text is closed, and 80000 is then too small. Changing
// a count or a limit can move a case from one kind of failure to the other.
INSTANTIATE_TEST_SUITE_P(
    Limits, FullDiskExtractionTest,
    ::testing::Values(FullDiskExtraction{"WhileWriting", 6000, 200000, false},
                      FullDiskExtraction{"AtClose", 1500, 80000, true}),
    CaseName());

}  // namespace
}  // namespace quipstow::e2e
