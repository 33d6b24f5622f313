/*
 * Makes chosen file system calls fail and checks what the text line file does next. A test asks
 * for the number of the coming call, tells the harness's file system to fail it, and then looks at
 * the lines, the call log, the bytes on disk and the pending code. While a code is pending no
 * further block is read and no new line is accepted, yet a close is still carried out. The buffer
 * tests at the end inject nothing and check how reads and writes are grouped into blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/text_line_file.h"
#include "support/text_line_harness.h"

namespace quipstow {
namespace {

using testing::describe;
using testing::FaultKind;
using testing::FaultyFileSystem;
using testing::openForWriting;
using testing::readAllLines;
using testing::readFileBytes;
using testing::readTextLine;
using testing::TextLineHarness;
using testing::wholeLineBlock;
using testing::writeFileBytes;
using testing::WriteOpen;

constexpr std::size_t kTagLineLimit = 55;
constexpr IoCode kReadFault = io_code::kReadFault;
// The test in which both steps of a close fail can tell the two apart only because this code
// differs from kCloseFault.
constexpr IoCode kDiskFull = io_code::kShortWrite;
constexpr IoCode kCloseFault = io_code::kGeneralFailure;

// The number the next call to the file system will get.
int nextCall(const FaultyFileSystem& files) { return files.callCount() + 1; }

// Enough 55-character lines to fill the write buffer once, with a few bytes
// left over.
int linesFillingOneBuffer() {
  // Each line takes 57 bytes with its CR LF, and the division rounds down, so one more line goes
  // past the buffer. A buffer of 1000 bytes, for example, would give 17 + 1 = 18 lines, or 1026
  // bytes.
  return static_cast<int>(kTextBufferSize / (kTagLineLimit + 2) + 1);
}

// The first block is read by textAtEnd, not by the open, so the call made to fail is that read.
// Answering true lets a loop that runs until the end stop. The line read afterwards must be
// emptied, not left at its old value, and must not touch the file.
TEST(TextLineFileFaultTest, FailedReadInTextAtEndAnswersTrueAndStaysPending) {
  TextLineHarness h;
  writeFileBytes("IN.TXT", "AB\r\n");
  h.text.openTextForReading(FileName("IN.TXT"));
  h.files.failCall(nextCall(h.files), kReadFault);
  EXPECT_TRUE(h.text.textAtEnd());
  const int calls = h.files.callCount();
  std::string line = "old";
  readTextLine(h.text, kTagLineLimit, line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(h.files.callCount(), calls) << "read while a code was pending";
  EXPECT_EQ(h.takeIoError(), kReadFault);
}

struct ReadFailureCase {
  const char* what;
  std::string bytes;
  int linesBefore;  // read whole before the read of the next block fails
};

TEST(TextLineFileFaultTest, FailedReadEndsTheLineAndNothingMoreIsRead) {
  const std::size_t block = kTextBufferSize;
  // The filler line takes block - 10 bytes, so the line of 20 characters has 10 in the first block
  // and needs the failing read for the rest. In the second case the line is cut at 55 characters
  // and the block ends while the remainder is skipped. In the third the CR is the last byte of the
  // block, and only the next block can show whether an LF follows.
  const std::string filler = std::string(block - 12, 'f') + "\r\n";
  const std::vector<ReadFailureCase> cases = {
      {"while taking characters", filler + std::string(20, 'a') + "\r\nXY", 1},
      {"while skipping the rest of the line",
       std::string(block + 10, 'a') + "\r\nXY", 0},
      {"while looking for the LF after a CR",
       std::string(block - 1, 'a') + "\r\nXY", 0},
  };
  for (const ReadFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLineHarness h;
    writeFileBytes("IN.TXT", c.bytes);
    h.text.openTextForReading(FileName("IN.TXT"));
    std::string line;
    for (int i = 0; i < c.linesBefore; ++i) {
      readTextLine(h.text, kTagLineLimit, line);
    }
    // With no lines read before, this call is what loads the first block. Without it the failure
    // set below would hit that block instead of the second one.
    ASSERT_FALSE(h.text.textAtEnd());
    ASSERT_EQ(h.takeIoError(), io_code::kOk);
    const int failing = nextCall(h.files);
    h.files.failCall(failing, kReadFault);
    readTextLine(h.text, kTagLineLimit, line);
    // Exactly one call was made, the one that failed: the read is not tried again within the same
    // line.
    EXPECT_EQ(h.files.callCount(), failing) << "read while a code was pending";
    readTextLine(h.text, kTagLineLimit, line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(h.files.callCount(), failing) << "read while a code was pending";
    EXPECT_EQ(h.takeIoError(), kReadFault);
  }
}

// The pending code belongs to the platform, which several files can share, so a failure elsewhere
// stops this file too. CD is already in the buffer by then. The read under the pending code gives
// an empty line without using CD up, and the next read after the code is taken still finds it.
TEST(TextLineFileFaultTest, PendingCodeStopsReadingWithoutLosingBufferedText) {
  TextLineHarness h;
  writeFileBytes("IN.TXT", "AB\r\nCD\r\n");
  h.text.openTextForReading(FileName("IN.TXT"));
  std::string line;
  readTextLine(h.text, kTagLineLimit, line);
  h.platform.pendingIoError.record(kCloseFault);  // from another file
  readTextLine(h.text, kTagLineLimit, line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(h.takeIoError(), kCloseFault);
  readTextLine(h.text, kTagLineLimit, line);
  EXPECT_EQ(line, "CD");
}

TEST(TextLineFileFaultTest, FailedWriteStopsWritingUntilTheCodeIsTaken) {
  for (FaultKind kind : {FaultKind::kError, FaultKind::kShortTransfer}) {
    SCOPED_TRACE(kind == FaultKind::kError ? "nothing written"
                                           : "half written");
    TextLineHarness h;
    h.text.createTextFile(FileName("OUT.TXT"));
    h.files.failCall(nextCall(h.files), kDiskFull, kind);
    const std::string line(kTagLineLimit, 'x');
    // Enough lines to fill the buffer twice, so a file that went on after the failure would show a
    // second write.
    for (int i = 0; i < 2 * linesFillingOneBuffer(); ++i) {
      h.text.writeTextLine(line);
    }
    EXPECT_EQ(h.files.countOf("write"), 1);
    h.text.closeTextFile();
    EXPECT_EQ(h.files.countOf("write"), 1);
    EXPECT_EQ(h.files.log().back(), "close");
    EXPECT_EQ(h.takeIoError(), kDiskFull);
    // A short transfer leaves half of the one block on disk, rounded down. The close must not add
    // the rest, since that would put later bytes behind a gap.
    const std::size_t written =
        kind == FaultKind::kError ? 0 : wholeLineBlock(line.size() + 2) / 2;
    EXPECT_EQ(readFileBytes("OUT.TXT").size(), written);
  }
}

// Unlike after a failed write, the buffer here is still good and the code comes from elsewhere. So
// AB, accepted before the code, is passed on by the close, while CD, written under it, is dropped.
// The successful close leaves the earlier code in place.
TEST(TextLineFileFaultTest, CloseIsCarriedOutWhileACodeIsPending) {
  TextLineHarness h;
  h.text.createTextFile(FileName("OUT.TXT"));
  h.text.writeTextLine("AB");
  h.platform.pendingIoError.record(kReadFault);
  h.text.writeTextLine("CD");
  h.text.closeTextFile();
  EXPECT_EQ(readFileBytes("OUT.TXT"), "AB\r\n");
  EXPECT_EQ(h.files.log().back(), "close");
  EXPECT_EQ(h.takeIoError(), kReadFault);
}

TEST(TextLineFileFaultTest, CloseClosesWhenPassingOnTheBufferFails) {
  TextLineHarness h;
  h.text.createTextFile(FileName("OUT.TXT"));
  h.text.writeTextLine("AB");
  h.files.failCall(nextCall(h.files), kDiskFull);
  h.text.closeTextFile();
  // A failed call is logged as well, so the last two entries show the write that failed and the
  // close that followed it.
  const std::vector<std::string> tail(h.files.log().end() - 2,
                                      h.files.log().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write 4", "close"}));
  EXPECT_EQ(h.takeIoError(), kDiskFull);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "");
}

TEST(TextLineFileFaultTest, FailedCloseAfterTheBufferWasPassedOn) {
  TextLineHarness h;
  h.text.createTextFile(FileName("OUT.TXT"));
  h.text.writeTextLine("AB");
  // The close makes two calls, the write of the buffer and then the close itself; the + 1 skips
  // the write.
  h.files.failCall(nextCall(h.files) + 1, kCloseFault);
  h.text.closeTextFile();
  EXPECT_EQ(h.files.log().back(), "close");
  EXPECT_EQ(h.takeIoError(), kCloseFault);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "AB\r\n");
}

TEST(TextLineFileFaultTest, WhenBothStepsOfCloseFailTheCloseCodeStays) {
  // Two fault injectors in a row: the outer fails the buffer's write, which
  // never reaches the inner one; the inner fails the close that follows.
  TextLineHarness h;
  // As a FileSystem, or the copy constructor would be chosen.
  FaultyFileSystem outer(static_cast<FileSystem&>(h.files));
  Platform platform{outer, h.host};
  TextLineFile text(platform);
  text.createTextFile(FileName("OUT.TXT"));
  text.writeTextLine("AB");
  // Each injector counts only the calls that reach it. For the outer one the next call is the
  // write; for the inner one it is the close, as the failed write is not passed down. The close
  // code is recorded last and replaces kDiskFull.
  outer.failCall(nextCall(outer), kDiskFull);
  h.files.failCall(nextCall(h.files), kCloseFault);
  text.closeTextFile();
  EXPECT_EQ(outer.log().back(), "close");
  EXPECT_EQ(h.files.countOf("write"), 0);
  EXPECT_EQ(platform.pendingIoError.takeIoError(), kCloseFault);
}

TEST(TextLineFileFaultTest, FailedOpenLeavesTheFileClosed) {
  TextLineHarness h;
  h.text.openTextForReading(FileName("MISSING.TXT"));
  EXPECT_EQ(h.takeIoError(), io_code::kFileNotFound);
  // The code has been taken by now, so the answer true comes from the file being closed and not
  // from a pending code.
  EXPECT_TRUE(h.text.textAtEnd());
  h.text.writeTextLine("AB");
  h.text.closeTextFile();
  EXPECT_EQ(h.files.callCount(), 1);
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
}

TEST(TextLineFileFaultTest, FailingStepOfAnOpenForWritingLeavesTheFileAlone) {
  const std::string before = "AB\r\n\032CD";
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    // The calls of an open that succeeds, each of which is then failed.
    int openCalls = 0;
    {
      TextLineHarness h;
      writeFileBytes("OUT.TXT", before);
      openForWriting(h.text, open, "OUT.TXT");
      openCalls = h.files.callCount();
    }
    // Calls are numbered from 1 and log entries from 0, hence failing - 1 below. The trace is set
    // after the open because the entry it names does not exist before.
    for (int failing = 1; failing <= openCalls; ++failing) {
      TextLineHarness h;
      writeFileBytes("OUT.TXT", before);
      h.files.failCall(failing, kCloseFault);
      openForWriting(h.text, open, "OUT.TXT");
      SCOPED_TRACE(std::string(describe(open)) + ", failing " +
                   h.files.log()[static_cast<std::size_t>(failing - 1)]);
      EXPECT_EQ(h.takeIoError(), kCloseFault);
      EXPECT_EQ(readFileBytes("OUT.TXT"), before);
      const std::string& failed =
          h.files.log()[static_cast<std::size_t>(failing - 1)];
      // If the opening call itself fails there is nothing to close. After a failure in any later
      // step the file is open and has to be closed again.
      if (failed.rfind("open", 0) != 0) {
        EXPECT_EQ(h.files.log().back(), "close");
      }
      const int calls = h.files.callCount();
      h.text.writeTextLine("XY");
      h.text.closeTextFile();
      EXPECT_EQ(h.files.callCount(), calls) << "the failed open left it open";
    }
  }
}

TEST(TextLineFileBufferTest, ReadsOneCallPerBlock) {
  TextLineHarness h;
  std::string bytes;
  while (bytes.size() < 200 * 1024) bytes += std::string(99, 'r') + "\r\n";
  // At 101 bytes a line the loop stops after 2028 lines, or 204828 bytes, so the text ends with a
  // whole line.
  writeFileBytes("IN.TXT", bytes);
  h.text.openTextForReading(FileName("IN.TXT"));
  std::vector<std::string> lines =
      readAllLines(h.text, h.platform, bytes.size(), 2 * kTextBufferSize);
  EXPECT_EQ(lines.size(), bytes.size() / 101);
  EXPECT_EQ(lines.back(), std::string(99, 'r'));
  // Every block, then the read that finds the end.
  const int blocks =
      static_cast<int>((bytes.size() + kTextBufferSize - 1) / kTextBufferSize);
  EXPECT_EQ(h.files.countOf("read"), blocks + 1);
  // The log holds the size asked for, so this shows that even the last reads ask for a whole
  // block.
  EXPECT_EQ(h.files.countOf("read " + std::to_string(kTextBufferSize)),
            blocks + 1);
}

// Each block holds as many whole lines as fit the buffer, so that lines that
// another program adds at the same time fall between two lines.
TEST(TextLineFileBufferTest, WritesADiskFileOneBufferOfWholeLinesAtATime) {
  TextLineHarness h;
  h.text.createTextFile(FileName("OUT.TXT"));
  const std::string line(kTagLineLimit, 'w');
  // The count has to leave a remainder, or the write expected from the close would be one of 0
  // bytes. With a buffer of 1000 bytes, for example, a block would be 17 lines or 969 bytes: 211
  // full writes, then 741 bytes at the close.
  const int lineCount = 3600;  // 205200 bytes
  for (int i = 0; i < lineCount; ++i) h.text.writeTextLine(line);
  const std::size_t total =
      static_cast<std::size_t>(lineCount) * (line.size() + 2);
  const std::size_t block = wholeLineBlock(line.size() + 2);
  const int fullBuffers = static_cast<int>(total / block);
  EXPECT_EQ(h.files.countOf("write"), fullBuffers);
  h.text.closeTextFile();
  std::vector<std::string> writes;
  for (const std::string& entry : h.files.log()) {
    if (entry.rfind("write", 0) == 0) writes.push_back(entry);
  }
  std::vector<std::string> expected(static_cast<std::size_t>(fullBuffers),
                                    "write " + std::to_string(block));
  expected.push_back("write " + std::to_string(total % block));
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(readFileBytes("OUT.TXT").size(), total);
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
}

}  // namespace
}  // namespace quipstow
