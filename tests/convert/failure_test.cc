/*
 * Checks how a run ends on an error, or goes on, without leaving the test process: runReporting
 * hands each body to runInProcess, which gives back the console text and the exit status as a
 * result. The files are real ones in a ScopedTempDir, reached through a FaultyFileSystem that is
 * told of no call to fail, so its calls go through as they are. Staying in one process lets a body
 * set the test's own variables and ask the file system what is still open.
 */
#include "convert/failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::InProcessRun;
using testing::makeReadOnly;
using testing::NativeFileSystem;
using testing::ScopedTempDir;
using testing::writeFileBytes;

// The CR LF comes from writeConsoleLine, which is given the bare word.
constexpr std::string_view kReturned = "returned\r\n";

// Runs `body`, which reports on the console when it returns.
InProcessRun runReporting(const std::function<void(Platform&)>& body) {
  NativeFileSystem native;
  testing::FaultyFileSystem files(native);
  return testing::runInProcess(files, [&](Platform& platform) {
    body(platform);
    // A failing `body` never gets here, so the console tells a return from a failure even where
    // the status would be 0.
    platform.host.writeConsoleLine("returned");
  });
}

TEST(FailTest, WritesTheFailureLineAndEndsWithTheCodeModulo256) {
  struct Case {
    IoCode code;
    std::string console;
    int status;
  };
  // The status is the code modulo 256, so different codes can share one: 255 and 65535 both end
  // with 255, and only the console line tells them apart. 547 leaves 35.
  for (const Case& c : {Case{1, "Error 1 halting!\r\n", 1},
                        Case{101, "Error 101 halting!\r\n", 101},
                        Case{255, "Error 255 halting!\r\n", 255},
                        Case{547, "Error 547 halting!\r\n", 35},
                        Case{65535, "Error 65535 halting!\r\n", 255}}) {
    SCOPED_TRACE(c.code);
    InProcessRun outcome = runReporting([&](Platform& p) { fail(p, c.code); });
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.exitStatus, c.status);
  }
}

TEST(FailFileTest, WritesTheStoreMessageBeforeTheFailureLine) {
  InProcessRun general = runReporting([](Platform& p) { failFile(p, 101); });
  EXPECT_EQ(general.console, "General file error.\r\nError 101 halting!\r\n");
  EXPECT_EQ(general.exitStatus, 101);

  // The code picks the message, 547 this one and 101 the general one, while the failure line and
  // the status follow the same rule as for fail.
  InProcessRun incompatible =
      runReporting([](Platform& p) { failFile(p, 547); });
  EXPECT_EQ(incompatible.console,
            "Incompatible tag file.\r\nError 547 halting!\r\n");
  EXPECT_EQ(incompatible.exitStatus, 35);
}

TEST(CheckIoTest, FailsWithThePendingCodeAndReturnsWhenNoneIsPending) {
  InProcessRun clean = runReporting([](Platform& p) { checkIo(p); });
  EXPECT_EQ(clean.console, kReturned);
  EXPECT_EQ(clean.exitStatus, 0);

  InProcessRun pending = runReporting([](Platform& p) {
    // Recording again overwrites: checkIo ends the run with 152, and the 3 is not reported.
    p.pendingIoError.record(3);
    p.pendingIoError.record(152);
    checkIo(p);
  });
  EXPECT_EQ(pending.console, "Error 152 halting!\r\n");
  EXPECT_EQ(pending.exitStatus, 152);

  InProcessRun taken = runReporting([](Platform& p) {
    p.pendingIoError.record(5);
    // Once taken, the code is no longer pending, and checkIo has nothing to fail with.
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
      {"directory",
       [] { ASSERT_TRUE(std::filesystem::create_directory("TAGS.TXT")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    ScopedTempDir dir;
    // Runs after the directory is set up, since the cases create TAGS.TXT by relative name;
    // create_directory would not succeed on a name already in use.
    c.setUp();
    InProcessRun outcome = runReporting(
        [](Platform& p) { requireInput(p, FileName("TAGS.TXT")); });
    EXPECT_EQ(outcome.console, "TAGS.TXT not found.\r\nError 1 halting!\r\n");
    EXPECT_EQ(outcome.exitStatus, 1);
  }
}

TEST(RequireInputTest, ReturnsForAnInputOfAnyCase) {
  ScopedTempDir dir;
  // Stored in lower case and asked for in upper case, so the check passes only if the lookup
  // ignores case.
  writeFileBytes("tags.txt", "tag\r\n");
  InProcessRun outcome =
      runReporting([](Platform& p) { requireInput(p, FileName("TAGS.TXT")); });
  EXPECT_EQ(outcome.console, kReturned);
  EXPECT_EQ(outcome.exitStatus, 0);
}

TEST(FileExistsTest, LeavesNoFileOpenAndNoCodePending) {
  ScopedTempDir dir;
  writeFileBytes("PRESENT.TXT", "");
  NativeFileSystem native;
  testing::FaultyFileSystem files(native);
  // Each flag starts as the opposite of what is expected below, so a run that ends before setting
  // them all can't pass.
  bool present = false;
  bool absent = true;
  bool pathless = true;
  bool pending = true;
  InProcessRun run = testing::runInProcess(files, [&](Platform& platform) {
    present = fileExists(platform, FileName("PRESENT.TXT"));
    absent = fileExists(platform, FileName("ABSENT.TXT"));
    pathless = fileExists(platform, FileName("NO/SUCH/PATH.TXT"));
    pending = platform.pendingIoError.isPending();
    // Asked inside the run, right after the probes, so that it counts what they left open and not
    // what the end of the run might close.
    EXPECT_EQ(files.openFileCount(), 0u);
  });
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(present);
  EXPECT_FALSE(absent);
  EXPECT_FALSE(pathless);
  // A code left pending by a probe of a missing name would make the next checkIo end the run,
  // though a missing file is a normal answer here.
  EXPECT_FALSE(pending);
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
  // A second name for the same file: comparing the names alone would find LINKED.TAG and TAGS.TXT
  // distinct.
  std::filesystem::create_hard_link("tags.txt", "LINKED.TAG");
  for (const Case& c : {Case{"hard link", "LINKED.TAG", true},
                        Case{"same name", "TAGS.TXT", true},
                        Case{"other file", "OTHER.TAG", false},
                        Case{"missing output", "NEW.TAG", false}}) {
    SCOPED_TRACE(c.situation);
    InProcessRun outcome = runReporting([&](Platform& p) {
      requireDistinctFiles(p, FileName("TAGS.TXT"), FileName(c.output));
    });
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
