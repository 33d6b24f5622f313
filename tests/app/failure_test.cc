/*
 * Checks the functions that end a run on an error, and the checks that lead to such an end, by the
 * console text and the exit status they leave. A body that may end the program runs in a child
 * through runReporting, so that the test itself goes on and can compare the outcome. The
 * fileExists test stays in the test process instead, because it compares that process's own
 * descriptors. Tests that need files set up a ScopedTempDir first and then create them by relative
 * name.
 */
#include "app/failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/posix/posix_host.h"
#include "support/child_run.h"
#include "support/descriptors.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::lowestFreeDescriptor;
using testing::makeReadOnly;
using testing::NativeFileSystem;
using testing::runInChild;
using testing::ScopedTempDir;
using testing::writeFileBytes;

// Compared with the whole console, so a match also shows that the body wrote nothing of its own
// before it returned.
constexpr std::string_view kReturned = "returned\r\n";

// Runs `body` in a child that reports on its console when `body` returns.
ChildOutcome runReporting(const std::function<void(Platform&)>& body) {
  NativeFileSystem files;
  return runInChild(files, [&](Platform& platform) {
    body(platform);
    // Reached only when `body` comes back: a failure ends the child first, and the word is then
    // absent from the console.
    platform.host.writeConsoleLine("returned");
  });
}

TEST(FailTest, WritesTheFailureLineAndEndsWithTheCodeModulo256) {
  struct Case {
    IoCode code;
    std::string console;
    int status;
  };
  // Codes up to 255 come out unchanged as the status; above that only the remainder is left: 547 -
  // 2 * 256 = 35, and 65535 - 255 * 256 = 255. The console line keeps the full number.
  for (const Case& c : {Case{1, "Error 1 halting!\r\n", 1},
                        Case{101, "Error 101 halting!\r\n", 101},
                        Case{255, "Error 255 halting!\r\n", 255},
                        Case{547, "Error 547 halting!\r\n", 35},
                        Case{65535, "Error 65535 halting!\r\n", 255}}) {
    SCOPED_TRACE(c.code);
    ChildOutcome outcome = runReporting([&](Platform& p) { fail(p, c.code); });
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.exitStatus, c.status);
  }
}

TEST(FailFileTest, WritesTheStoreMessageBeforeTheFailureLine) {
  ChildOutcome general = runReporting([](Platform& p) { failFile(p, 101); });
  EXPECT_EQ(general.console, "General file error.\r\nError 101 halting!\r\n");
  EXPECT_EQ(general.exitStatus, 101);

  ChildOutcome incompatible =
      runReporting([](Platform& p) { failFile(p, 547); });
  EXPECT_EQ(incompatible.console,
            "Incompatible tag file.\r\nError 547 halting!\r\n");
  EXPECT_EQ(incompatible.exitStatus, 35);
}

TEST(CheckIoTest, FailsWithThePendingCodeAndReturnsWhenNoneIsPending) {
  ChildOutcome clean = runReporting([](Platform& p) { checkIo(p); });
  EXPECT_EQ(clean.console, kReturned);
  EXPECT_EQ(clean.exitStatus, 0);

  ChildOutcome pending = runReporting([](Platform& p) {
    // The later of two codes is the one that checkIo reports, so 152 replaces the pending 3.
    p.pendingIoError.record(3);
    p.pendingIoError.record(152);
    checkIo(p);
  });
  EXPECT_EQ(pending.console, "Error 152 halting!\r\n");
  EXPECT_EQ(pending.exitStatus, 152);

  ChildOutcome taken = runReporting([](Platform& p) {
    p.pendingIoError.record(5);
    // Taking the code clears it, so checkIo returns although 5 was recorded.
    p.pendingIoError.takeIoError();
    checkIo(p);
  });
  EXPECT_EQ(taken.console, kReturned);
}

// A read-only file and a directory are reported exactly like a missing file.
TEST(RequireInputTest, NamesAnInputThatDoesNotOpenForReadingAndWriting) {
  struct Case {
    const char* situation;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"read-only",
       [] {
         writeFileBytes("TAGS.TXT", "tag\r\n");
         makeReadOnly("TAGS.TXT");
       }},
      {"directory", [] { ASSERT_EQ(::mkdir("TAGS.TXT", 0777), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // Each case needs its own directory: a TAGS.TXT left by the read-only case would make the
    // mkdir of the next one fail.
    ScopedTempDir dir;
    c.setUp();
    ChildOutcome outcome =
        runReporting([](Platform& p) { requireInput(p, "TAGS.TXT"); });
    EXPECT_EQ(outcome.console, "TAGS.TXT not found.\r\nError 1 halting!\r\n");
    EXPECT_EQ(outcome.exitStatus, 1);
  }
}

TEST(RequireInputTest, ReturnsForAnInputOfAnyCase) {
  ScopedTempDir dir;
  writeFileBytes("tags.txt", "tag\r\n");
  ChildOutcome outcome =
      runReporting([](Platform& p) { requireInput(p, "TAGS.TXT"); });
  EXPECT_EQ(outcome.console, kReturned);
  EXPECT_EQ(outcome.exitStatus, 0);
}

TEST(FileExistsTest, LeavesNoFileOpenAndNoCodePending) {
  ScopedTempDir dir;
  writeFileBytes("PRESENT.TXT", "");
  NativeFileSystem files;
  PosixHost host(STDERR_FILENO);
  Platform platform{files, host};
  // An open gets the lowest free number, so a file that a probe left open would raise it. Taken
  // once the host is set up, so that only the probes count.
  const int freeBefore = lowestFreeDescriptor();

  EXPECT_TRUE(fileExists(platform, "PRESENT.TXT"));
  EXPECT_FALSE(fileExists(platform, "ABSENT.TXT"));
  EXPECT_FALSE(fileExists(platform, "NO/SUCH/PATH.TXT"));

  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
  EXPECT_FALSE(platform.pendingIoError.isPending());
}

TEST(RequireDistinctFilesTest, FailsWhenBothNamesLeadToOneFile) {
  struct Case {
    const char* situation;
    const char* output;
    bool same;
  };
  ScopedTempDir dir;
  writeFileBytes("tags.txt", "tag\r\n");
  writeFileBytes("OTHER.TAG", "");
  ASSERT_EQ(::link("tags.txt", "LINKED.TAG"), 0);
  // The text is on disk as tags.txt, so the "same name" case also needs both names matched without
  // regard to case. An output that doesn't exist yet counts as distinct.
  for (const Case& c : {Case{"hard link", "LINKED.TAG", true},
                        Case{"same name", "TAGS.TXT", true},
                        Case{"other file", "OTHER.TAG", false},
                        Case{"missing output", "NEW.TAG", false}}) {
    SCOPED_TRACE(c.situation);
    ChildOutcome outcome = runReporting(
        [&](Platform& p) { requireDistinctFiles(p, "TAGS.TXT", c.output); });
    if (c.same) {
      EXPECT_EQ(outcome.console,
                "TAGS.TXT is also the output file.\r\nError 5 halting!\r\n");
      EXPECT_EQ(outcome.exitStatus, 5);
    } else {
      EXPECT_EQ(outcome.console, kReturned);
      EXPECT_EQ(outcome.exitStatus, 0);
    }
  }
}

}  // namespace
}  // namespace quipstow
