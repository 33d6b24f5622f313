/*
 * Checks which lines a text gives when read and which bytes are left on disk when it is written.
 * Two tables carry most of the cases: one pairs bytes with the lines expected from them, the other
 * pairs a file's former bytes and the lines written with its final bytes. Each case gets a harness
 * of its own, so no buffer or pending code passes from one to the next. The remaining tests cover
 * locking, other programs that write to the same file, and files that may not be changed.
 */
#include "convert/text_line_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/text_line_harness.h"

namespace quipstow {
namespace {

using testing::describe;
using testing::makeReadOnly;
using testing::openForWriting;
using testing::readAllLines;
using testing::readFileBytes;
using testing::TextLineHarness;
using testing::writeFileBytes;
using testing::writeLines;
using testing::WriteOpen;

using Lines = std::vector<std::string>;

constexpr std::size_t kTagLineLimit = 55;
constexpr std::size_t kBlock = kTextBufferSize;

std::string repeated(std::size_t count, char c) {
  return std::string(count, c);
}

// Writes the bytes to IN.TXT, reads them back until textAtEnd and closes, expecting no code at any
// step. The text file must be closed when this is called. The checks are EXPECT because a fatal
// gtest assertion cannot be used in a function that returns a value.
Lines readBack(TextLineHarness& h, const std::string& bytes,
               std::size_t limit = kTagLineLimit) {
  writeFileBytes("IN.TXT", bytes);
  h.text.openTextForReading(FileName("IN.TXT"));
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  Lines lines = readAllLines(h.text, h.platform, bytes.size(), limit);
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  EXPECT_TRUE(h.text.textAtEnd());
  h.text.closeTextFile();
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  return lines;
}

// Bytes are written with octal escapes where a letter follows: \032 is the
// end-of-file mark, \377 the code 255.
struct ReadCase {
  const char* what;
  std::string bytes;
  Lines lines;  // read while textAtEnd is false; it is true after the last
  std::size_t limit = kTagLineLimit;
};

std::vector<ReadCase> readCases() {
  // All 55 characters differ, so one that is lost, doubled or out of place shows in the
  // comparison.
  const std::string line55 =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
  const std::string line300 = repeated(300, 'q');
  // 103 characters without a CR count as one line. Its first 55 are ten a, an LF and 44 b.
  const std::string lfLines = repeated(10, 'a') + "\n" + repeated(60, 'b') +
                              "\n" + repeated(30, 'c') + "\n";
  // Fills the first block so that the next line starts 20 bytes before its
  // end.
  const std::string filler = repeated(kBlock - 20 - 2, 'f') + "\r\n";
  // The filler takes kBlock - 20 bytes, so the 20 s end the first block and the 20 t begin the
  // second.
  const std::string straddling = repeated(20, 's') + repeated(20, 't');
  // A CR ends the line and takes one LF directly behind it along; any other LF is text. So AB CR
  // CR LF gives AB and an empty line, while in AB CR LF LF CD the second LF starts the next line.
  // Characters beyond the limit are dropped up to the line's end, not turned into another line.
  // The cases with kBlock place a CR, its LF or the mark on either side of a block's edge: kBlock
  // - 1 characters make the CR the last byte, kBlock characters make it the first of the next
  // block.
  return {
      {"CR LF ends a line", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"lone LF is an ordinary character", "AB\nCD\n", {"AB\nCD\n"}},
      {"lone CR ends a line", "AB\rCD\r", {"AB", "CD"}},
      {"CR CR LF is a line end and an empty line",
       "AB\r\r\nCD",
       {"AB", "", "CD"}},
      {"LF after a CR LF starts the next line",
       "AB\r\n\nCD\r\n",
       {"AB", "\nCD"}},
      {"LF before a CR belongs to the line", "\n\r\n", {"\n"}},
      {"lines of nothing but line ends", "\r\n\r\r\n", {"", "", ""}},
      {"mark ends the text", "AB\032CD\r\n", {"AB"}},
      {"mark right after a CR", "AB\r\032\n", {"AB"}},
      {"empty file", "", {}},
      {"file starting with the mark", "\032AB\r\n", {}},
      {"no final line end", "AB", {"AB"}},
      {"55 characters are kept whole", line55 + "\r\nXY\r\n", {line55, "XY"}},
      {"56th character is dropped", line55 + "!\r\nXY\r\n", {line55, "XY"}},
      {"300 characters give their first 55",
       line300 + "\r\nXY\r\n",
       {repeated(55, 'q'), "XY"}},
      {"cut line ended by a lone CR",
       line300 + "\rXY",
       {repeated(55, 'q'), "XY"}},
      {"cut line ended by the mark",
       line300 + "\032XY\r\n",
       {repeated(55, 'q')}},
      {"LF-only lines are one line", lfLines, {lfLines.substr(0, 55)}},
      {"tab, NUL and 255 pass unchanged",
       std::string("A\tB\0C\377D\r\n", 9),
       {std::string("A\tB\0C\377D", 7)}},
      {"line straddling the block boundary",
       filler + straddling + "\r\nXY",
       {repeated(55, 'f'), straddling, "XY"}},
      {"line longer than a block with a large limit",
       repeated(kBlock + 100, 'a') + "\rXY",
       {repeated(kBlock + 100, 'a'), "XY"},
       2 * kBlock},
      {"CR last in a block, its LF first in the next",
       repeated(kBlock - 1, 'a') + "\r\nXY",
       {repeated(55, 'a'), "XY"}},
      {"CR last in a block read whole",
       repeated(kBlock - 1, 'a') + "\r\nXY",
       {repeated(kBlock - 1, 'a'), "XY"},
       kBlock},
      {"CR first in the next block",
       repeated(kBlock, 'a') + "\r\nXY",
       {repeated(55, 'a'), "XY"}},
      {"mark in a full block",
       "AB\r\n\032CD\r\n" + repeated(kBlock, 'z'),
       {"AB"}},
      {"mark in the second block",
       "AB\r\n" + repeated(kBlock, 'b') + "\032\r\nCD\r\n" +
           repeated(kBlock, 'z'),
       {"AB", repeated(55, 'b')}},
      {"mark first in the second block",
       repeated(kBlock - 2, 'a') + "\r\n\032CD\r\n",
       {repeated(55, 'a')}},
  };
}

TEST(TextLineFileReadTest, GivesTheLinesOfEachByteSequence) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.what);
    TextLineHarness h;
    EXPECT_EQ(readBack(h, c.bytes, c.limit), c.lines);
  }
}

TEST(TextLineFileReadTest, ReadingLeavesTheFileAlone) {
  TextLineHarness h;
  // The bytes behind the mark would be lost if reading cut the text there as appending does.
  const std::string bytes = "AB\r\n\032CD";
  readBack(h, bytes);
  EXPECT_EQ(readFileBytes("IN.TXT"), bytes);
  EXPECT_EQ(h.files.countOf("write") + h.files.countOf("truncate") +
                h.files.countOf("lockExclusive"),
            0);
}

struct WriteCase {
  const char* what;
  std::string before;  // created: empty means no file before
  bool append;
  Lines lines;
  std::string after;
};

std::vector<WriteCase> writeCases() {
  // Appending looks for a mark only in the last 128 bytes. These are 200 bytes, so the search
  // starts at offset 72 and misses the mark at offset 9.
  const std::string markTenth = repeated(9, 'a') + "\032" + repeated(190, 'b');
  // 174 bytes, searched from offset 46: both marks are in reach, and the cut is made at the first,
  // at offset 150.
  const std::string twoMarks =
      repeated(150, 'a') + "\032" + repeated(20, 'b') + "\032" + "cc";
  // Again 200 bytes, with the mark at offset 72, the first byte searched. The next text has it at
  // offset 71, one byte too early to be found.
  const std::string markFirstInTail =
      repeated(72, 'a') + "\032" + repeated(127, 'b');
  const std::string markBeforeTail =
      repeated(71, 'a') + "\032" + repeated(128, 'b');
  // 209 bytes, searched from offset 81: the mark at offset 5 is out of reach and stays, the one at
  // offset 206 is cut.
  const std::string marksInAndBeforeTail =
      "aaaaa\032" + repeated(200, 'b') + "\032cc";
  // Strings with a NUL are given their length, as they would end at the NUL otherwise. Appending
  // adds no line end of its own, so AB without one grows into ABXY. The cut does not depend on a
  // line being written: with no lines at all, the text from the mark on is gone.
  return {
      {"created, nothing written", "", false, {}, ""},
      {"created, the empty text", "", false, {""}, "\r\n"},
      {"created, lines", "", false, {"AB", "", "CD"}, "AB\r\n\r\nCD\r\n"},
      {"bytes written unchanged, a mark among them",
       "",
       false,
       {std::string("A\032\t\0\377", 5)},
       std::string("A\032\t\0\377\r\n", 7)},
      {"55 characters give 57 bytes",
       "",
       false,
       {repeated(55, 'x')},
       repeated(55, 'x') + "\r\n"},
      {"appending cuts the final mark",
       "AB\r\n\032",
       true,
       {"XY"},
       "AB\r\nXY\r\n"},
      {"appending continues an unended last line",
       "AB",
       true,
       {"XY"},
       "ABXY\r\n"},
      {"a mark before the last 128 bytes stays",
       markTenth,
       true,
       {"XY"},
       markTenth + "XY\r\n"},
      {"two marks in the last 128 bytes: cut before the first",
       twoMarks,
       true,
       {"XY"},
       repeated(150, 'a') + "XY\r\n"},
      {"mark 128 bytes from the end is cut",
       markFirstInTail,
       true,
       {"XY"},
       repeated(72, 'a') + "XY\r\n"},
      {"mark 129 bytes from the end stays",
       markBeforeTail,
       true,
       {"XY"},
       markBeforeTail + "XY\r\n"},
      {"cut at the first mark of the tail, not of the file",
       marksInAndBeforeTail,
       true,
       {"XY"},
       "aaaaa\032" + repeated(200, 'b') + "XY\r\n"},
      {"appending without writing still cuts",
       "AB\r\n\032\r\nZZ",
       true,
       {},
       "AB\r\n"},
      {"appending to an empty file", "", true, {"XY"}, "XY\r\n"},
  };
}

TEST(TextLineFileWriteTest, LeavesTheBytesOfEachCase) {
  for (const WriteCase& c : writeCases()) {
    SCOPED_TRACE(c.what);
    TextLineHarness h;
    // For appending, an empty former text means an empty file that exists; for creating, it means
    // no file.
    if (c.append || !c.before.empty()) writeFileBytes("OUT.TXT", c.before);
    if (c.append) {
      h.text.openTextForAppending(FileName("OUT.TXT"));
    } else {
      h.text.createTextFile(FileName("OUT.TXT"));
    }
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    writeLines(h.text, c.lines);
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    EXPECT_EQ(readFileBytes("OUT.TXT"), c.after);
  }
}

// A file found where one was to be created, put there by another run, is
// added to. Where the platform tells it apart, it is cut at its mark too.
TEST(TextLineFileWriteTest, CreatingNeverEmptiesAFileFoundInItsPlace) {
  TextLineHarness h;
  writeFileBytes("OUT.TXT", "AB\r\n\032");
  h.text.createTextFile(FileName("OUT.TXT"));
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  writeLines(h.text, {"XY"});
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  const std::string after = readFileBytes("OUT.TXT");
  // Both outcomes pass: AB and XY with the mark cut from between them, or with the mark still
  // there.
  EXPECT_TRUE(after.starts_with("AB\r\n") && after.ends_with("XY\r\n"))
      << after;
}

TEST(TextLineFileWriteTest, LinesAppendedBehindAnEarlyMarkStayUnread) {
  TextLineHarness h;
  // The mark at offset 9 lies before the last 128 of these 200 bytes, so XY is added behind it.
  // Reading stops at the mark and gives the nine a alone.
  const std::string before = repeated(9, 'a') + "\032" + repeated(190, 'b');
  writeFileBytes("OUT.TXT", before);
  h.text.openTextForAppending(FileName("OUT.TXT"));
  writeLines(h.text, {"XY"});
  EXPECT_EQ(readBack(h, readFileBytes("OUT.TXT")), Lines{repeated(9, 'a')});
}

TEST(TextLineFileWriteTest, LocksADiskFileBeforeLookingAtItsSize) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "create");
    TextLineHarness h;
    writeFileBytes("OUT.TXT", "AB\r\n\032");
    if (append) {
      h.text.openTextForAppending(FileName("OUT.TXT"));
    } else {
      h.text.createTextFile(FileName("OUT.TXT"));
    }
    const std::vector<std::string>& log = h.files.log();
    // Gives the index of the first matching call, or the log's size if there is none. An open that
    // never asks for the size therefore passes, while a missing lock is caught by the ASSERT.
    auto first = [&log](const std::string& prefix) {
      for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) return i;
      }
      return log.size();
    };
    const std::size_t lock = first("lockExclusive");
    ASSERT_LT(lock, log.size());
    // A size taken before the lock is granted may be out of date, as another writer can add lines
    // in the meantime, and a cut based on it could remove them.
    EXPECT_LT(lock, first("size"));
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
  }
}

// Another program that adds to the text while this run writes it (a logger,
// a shell's >>) loses none of its lines: every write lands at the end.
TEST(TextLineFileWriteTest, LinesThatAnotherProgramAddsMeanwhileAreKept) {
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    SCOPED_TRACE(describe(open));
    TextLineHarness h;
    const std::string before = open == WriteOpen::kAppend ? "old\r\n\032" : "";
    if (open == WriteOpen::kAppend) writeFileBytes("LOG.TXT", before);
    openForWriting(h.text, open, "LOG.TXT");
    // This line stays in the buffer until the close. The stream below is closed at the end of its
    // block, so its bytes reach the file first and other comes before mine.
    h.text.writeTextLine("mine");
    {
      std::ofstream other("LOG.TXT", std::ios::binary | std::ios::app);
      other << "other\r\n";
    }
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    // From old, CR LF and the mark, only the 5 bytes before the mark are kept. With an empty text
    // find gives npos, and substr returns it whole.
    EXPECT_EQ(readFileBytes("LOG.TXT"),
              before.substr(0, before.find('\032')) + "other\r\nmine\r\n");
  }
}

TEST(TextLineFileWriteTest, ReadOnlyFileIsNeitherEmptiedNorCut) {
  const std::string before = "AB\r\n\032CD";
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    SCOPED_TRACE(describe(open));
    TextLineHarness h;
    writeFileBytes("OUT.TXT", before);
    makeReadOnly("OUT.TXT");
    openForWriting(h.text, open, "OUT.TXT");
    EXPECT_EQ(h.takeIoError(), io_code::kAccessDenied);
    h.text.writeTextLine("XY");
    h.text.closeTextFile();
    // The last call logged is still an open, so neither the line nor the close reached the file.
    // They record no code either, as the one from the open was taken above.
    EXPECT_EQ(h.files.log().back().rfind("open", 0), 0u)
        << "the file was used after the open";
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    EXPECT_EQ(readFileBytes("OUT.TXT"), before);
  }
}

}  // namespace
}  // namespace quipstow
