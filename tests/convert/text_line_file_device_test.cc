/*
 * Runs the text line file against devices and pipes, and against a second process that wants the
 * same file. The device tests open /dev/full, /dev/null or a named pipe through the harness, then
 * check what came out, the log of file system calls and the code from takeIoError, which clears it
 * too. In the lock test a forked child opens the parent's OUT.TXT, and a byte through a pipe, then
 * the file's lock, set the order of the two.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/text_line_file.h"
#include "support/lock_wait.h"
#include "support/text_line_harness.h"

namespace quipstow {
namespace {

using testing::describe;
using testing::NativeFileSystem;
using testing::openForWriting;
using testing::readAllLines;
using testing::readFileBytes;
using testing::SilentHost;
using testing::TextLineHarness;
using testing::writeFileBytes;
using testing::WriteOpen;

// Everything that is in the pipe now, without waiting for more.
std::string drain(int descriptor) {
  // On a non-blocking descriptor, read gives -1 once the pipe is empty and 0 once no writer is
  // left; either ends the loop. On a blocking one it would hang while a writer is open.
  std::string bytes;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(descriptor, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// /dev/full can be opened but refuses every write for lack of space. The code must be there right
// after writeTextLine: a line held back in a buffer would fail only at the close.
TEST(TextLineFileDeviceTest, FullDeviceFailsAtTheFirstLine) {
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    SCOPED_TRACE(describe(open));
    TextLineHarness h;
    openForWriting(h.text, open, "/dev/full");
    ASSERT_EQ(h.takeIoError(), io_code::kOk);
    h.text.writeTextLine("AB");
    EXPECT_EQ(h.takeIoError(), io_code::kShortWrite);
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
  }
}

TEST(TextLineFileDeviceTest, DeviceGetsEachLineAtOnceAndIsNeitherLockedNorCut) {
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    SCOPED_TRACE(describe(open));
    TextLineHarness h;
    openForWriting(h.text, open, "/dev/null");
    ASSERT_EQ(h.takeIoError(), io_code::kOk);
    h.text.writeTextLine("AB");
    EXPECT_EQ(h.files.log().back(), "write 4");
    h.text.writeTextLine("");
    EXPECT_EQ(h.files.log().back(), "write 2");
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    for (const char* call : {"lockExclusive", "truncate", "size", "readAt"}) {
      EXPECT_EQ(h.files.countOf(call), 0) << call;
    }
  }
}

TEST(TextLineFileDeviceTest, PipeReceivesEachLineBeforeTheNextIsWritten) {
  for (WriteOpen open : {WriteOpen::kCreate, WriteOpen::kAppend}) {
    SCOPED_TRACE(describe(open));
    TextLineHarness h;
    ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
    // The reader comes first and without blocking, because opening a pipe for writing can wait for
    // a reader, and here one process holds both ends.
    int reader = ::open("PIPE", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    openForWriting(h.text, open, "PIPE");
    ASSERT_EQ(h.takeIoError(), io_code::kOk);
    h.text.writeTextLine("AB");
    EXPECT_EQ(drain(reader), "AB\r\n");
    h.text.writeTextLine("CD");
    EXPECT_EQ(drain(reader), "CD\r\n");
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    ::close(reader);
  }
}

TEST(TextLineFileDeviceTest, ReadsLinesFromAPipe) {
  TextLineHarness h;
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  // The pieces part a CR from its LF and cut CD in two; GH is ended by the end of the pipe alone.
  const std::vector<std::string> pieces = {"AB\r", "\nC", "D\rEF\r\n", "GH"};
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // This open waits until the parent opens the pipe for reading, so the fork has to come before
    // openTextForReading. Leaving by _exit keeps the child out of the rest of the test program.
    int out = ::open("PIPE", O_WRONLY);
    for (const std::string& piece : pieces) {
      if (::write(out, piece.data(), piece.size()) !=
          static_cast<ssize_t>(piece.size())) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  h.text.openTextForReading(FileName("PIPE"));
  ASSERT_EQ(h.takeIoError(), io_code::kOk);
  EXPECT_EQ(readAllLines(h.text, h.platform, 20, 55),
            (std::vector<std::string>{"AB", "CD", "EF", "GH"}));
  h.text.closeTextFile();
  EXPECT_EQ(h.takeIoError(), io_code::kOk);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
}

// The second writer runs in a child: it opens the text file once the parent
// holds it, writes one line and closes. Its status is the code then pending.
pid_t startSecondWriter(WriteOpen open, int goSignal) {
  pid_t child = ::fork();
  if (child != 0) return child;
  char go;
  if (::read(goSignal, &go, 1) != 1) ::_exit(1);
  NativeFileSystem files;
  SilentHost host;
  Platform platform{files, host};
  TextLineFile text(platform);
  openForWriting(text, open, "OUT.TXT");
  text.writeTextLine("SECOND");
  text.closeTextFile();
  ::_exit(platform.pendingIoError.takeIoError());
}

struct LockCase {
  WriteOpen first;
  WriteOpen second;
  bool existing;  // OUT.TXT holds OLD and a mark before the first open
  std::string after;
};

// Whichever way each writer opens the file, neither empties what is there.
TEST(TextLineFileLockTest, SecondWriterWaitsUntilTheFirstCloses) {
  // The order of the lines shows the order of the locks. Where OLD was there before, its mark at
  // offset 5 is cut and FIRST starts in its place.
  const std::string both = "FIRST\r\nSECOND\r\n";
  const std::vector<LockCase> cases = {
      {WriteOpen::kCreate, WriteOpen::kAppend, true, "OLD\r\n" + both},
      {WriteOpen::kAppend, WriteOpen::kAppend, true, "OLD\r\n" + both},
      {WriteOpen::kAppend, WriteOpen::kCreate, true, "OLD\r\n" + both},
      {WriteOpen::kCreate, WriteOpen::kCreate, false, both},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(std::string(describe(c.first)) + " then " +
                 describe(c.second));
    TextLineHarness h;
    if (c.existing) writeFileBytes("OUT.TXT", "OLD\r\n\032");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before the file is opened, so the child holds no copy of it.
    pid_t child = startSecondWriter(c.second, go[0]);
    ASSERT_GE(child, 0);
    openForWriting(h.text, c.first, "OUT.TXT");
    ASSERT_EQ(h.takeIoError(), io_code::kOk);
    // Sent only once the parent's open has succeeded; any earlier, the child could get the lock
    // first and put SECOND before FIRST.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    // The answer is only checked after waitpid, so that a failure still lets the parent close the
    // file and reap the child.
    bool waited = testing::awaitWaitingForLock(child);
    h.text.writeTextLine("FIRST");
    h.text.closeTextFile();
    EXPECT_EQ(h.takeIoError(), io_code::kOk);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(waited) << "the second writer did not wait for the lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFileBytes("OUT.TXT"), c.after);
    ::close(go[0]);
    ::close(go[1]);
  }
}

}  // namespace
}  // namespace quipstow
