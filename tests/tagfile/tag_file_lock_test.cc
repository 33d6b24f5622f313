/*
 * Checks that store runs in separate child processes take turns on one tag file through its lock,
 * and that no tag line is lost when several of them create or extend it at once. The parent
 * compares each child's console text and exit status, then the final bytes of the file. In the
 * first two tests pipe handshakes hold a child at a chosen point, so the overlap under test really
 * happens. The last test leaves the order to the system and checks what must hold in any order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/concurrent_child.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/lock_wait.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/store_run.h"
#include "support/tag_bytes.h"
#include "tagfile/tag_file.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::appending;
using testing::ChildOutcome;
using testing::ConcurrentChild;
using testing::PipeHandshake;
using testing::readFileBytes;
using testing::storeRun;

const std::string kTagFile(testing::kTagFileName);

// The stored index shows the order: -1 becomes 0 when the first store opens the file with its one
// tag line. The second must print 1 and last 2, which it can only do once the first has appended
// and written the header back.
TEST(TagFileLockTest, SecondStoreOnTheFileWaitsUntilTheFirstClosesIt) {
  testing::ScopedTempDir dir;
  testing::NativeFileSystem files;
  testing::writeFileBytes(kTagFile, tagFile(-1, {"old"}));
  PipeHandshake goOn;
  ConcurrentChild first(files, [&](Platform& p) {
    storeRun(p, [&](TagFile& tags, Platform& platform) {
      goOn.receive();
      checkTagFile(platform, tags.appendTagLine("first"));
    });
  });
  // This text comes out once the first store holds the lock. If the second child started earlier,
  // either of them could win it.
  ASSERT_TRUE(first.awaitConsole("current 0 last 1\r\n"));

  ConcurrentChild second(
      files, [](Platform& p) { storeRun(p, appending({"second"})); });
  // Has to come before goOn.send(): once the first store may finish, the second could get the lock
  // without being seen to wait.
  ASSERT_TRUE(testing::awaitWaitingForLock(second.pid()))
      << "the second store opened the file while the first held it";
  goOn.send();

  ChildOutcome firstEnd = first.wait();
  ChildOutcome secondEnd = second.wait();
  EXPECT_EQ(firstEnd.exitStatus, 0) << firstEnd.console;
  // The second run saw the first one's record and its written-back header.
  EXPECT_EQ(secondEnd.console, "current 1 last 2\r\n");
  EXPECT_EQ(secondEnd.exitStatus, 0);
  EXPECT_EQ(readFileBytes(kTagFile), tagFile(1, {"old", "first", "second"}));
}

// Holds back a run that found no tag file until the other run found none
// too, so that both go on to create it.
void meetAtMissingFile(testing::FaultyFileSystem& files, PipeHandshake& arrived,
                       PipeHandshake& otherArrived) {
  files.meetAfter(
      [](const testing::FileCall& call, IoCode code) {
        return call.operation == testing::FileOperation::kOpenExisting &&
               code == io_code::kFileNotFound;
      },
      [&] {
        // Send before receiving: if both runs received first, each would wait for the other for
        // good.
        arrived.send();
        otherArrived.receive();
      });
}

TEST(TagFileCreationTest, TwoRunsThatBothFindNoFileBothSucceedAndLoseNothing) {
  testing::ScopedTempDir dir;
  testing::NativeFileSystem native;
  PipeHandshake aArrived;
  PipeHandshake bArrived;
  testing::FaultyFileSystem aFiles(native);
  testing::FaultyFileSystem bFiles(native);
  meetAtMissingFile(aFiles, aArrived, bArrived);
  meetAtMissingFile(bFiles, bArrived, aArrived);
  ConcurrentChild a(aFiles, [](Platform& p) { storeRun(p, appending({"a"})); });
  ConcurrentChild b(bFiles, [](Platform& p) { storeRun(p, appending({"b"})); });
  ChildOutcome aEnd = a.wait();
  ChildOutcome bEnd = b.wait();
  EXPECT_EQ(aEnd.exitStatus, 0) << aEnd.console;
  EXPECT_EQ(bEnd.exitStatus, 0) << bEnd.console;

  // One created the file; the other found its name taken, opened that file
  // once the creator had closed it, and appended behind the creator's line.
  bool aCreated = aEnd.console == "current 0 last 0\r\n";
  EXPECT_EQ(
      std::set<std::string>({aEnd.console, bEnd.console}),
      std::set<std::string>({"current 0 last 0\r\n", "current 1 last 1\r\n"}));
  // The index is 1 either way, since the run that goes first leaves 0 and the other advances it.
  // Only the order of the records depends on who won.
  EXPECT_EQ(readFileBytes(kTagFile),
            aCreated ? tagFile(1, {"a", "b"}) : tagFile(1, {"b", "a"}));
  EXPECT_EQ(testing::directoryEntries().size(), 1u)
      << "a temporary file was left behind";
}

// Runs started together on no tag file take turns: every line lands once,
// and each run advanced the index the previous one wrote.
TEST(TagFileCreationTest, RunsStartedTogetherKeepEveryLine) {
  constexpr int kRuns = 6;
  constexpr int kLinesPerRun = 30;
  testing::ScopedTempDir dir;
  testing::NativeFileSystem files;
  std::vector<std::unique_ptr<ConcurrentChild>> runs;
  std::multiset<std::string> expected;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> lines;
    for (int line = 0; line < kLinesPerRun; ++line) {
      lines.push_back("run " + std::to_string(run) + " line " +
                      std::to_string(line));
    }
    expected.insert(lines.begin(), lines.end());
    runs.push_back(std::make_unique<ConcurrentChild>(
        files, [lines](Platform& p) { storeRun(p, appending(lines)); }));
  }
  for (auto& run : runs) EXPECT_EQ(run->wait().exitStatus, 0);

  std::string bytes = readFileBytes(kTagFile);
  // One header and 6 * 30 records: 181 * 64 = 11584 bytes.
  ASSERT_EQ(bytes.size(), (kRuns * kLinesPerRun + 1) * tag_bytes::kRecordBytes);
  // The first run to lock the file turns the new header's -1 into 0, and each of the other five
  // adds one, which gives 5. The index can't go round on the way, because 30 tag lines are there
  // before the second run gets the lock.
  EXPECT_EQ(bytes.substr(0, tag_bytes::kRecordBytes),
            tag_bytes::tagHeader(kRuns - 1));
  std::multiset<std::string> stored;
  for (std::size_t at = tag_bytes::kRecordBytes; at < bytes.size();
       at += tag_bytes::kRecordBytes) {
    auto length = static_cast<unsigned char>(bytes[at]);
    stored.insert(bytes.substr(at + 1, length));
  }
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace quipstow
