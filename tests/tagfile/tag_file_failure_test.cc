#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/store_run.h"
#include "support/tag_bytes.h"
#include "tagfile/tag_file.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using tag_bytes::tagRecord;
using tag_bytes::withCurrentIndex;
using testing::appending;
using testing::FaultKind;
using testing::FaultyFileSystem;
using testing::InProcessRun;
using testing::readEveryTagLine;
using testing::storeRun;
using testing::WithOpenTagFile;

const std::string kTagFile(testing::kTagFileName);
const std::string kGeneralErrorEnd(testing::kGeneralErrorEnd);
const std::string kIncompatibleEnd(testing::kIncompatibleEnd);
const std::string kUnavailableEnd(testing::kUnavailableEnd);
// Stored index 1 of 2 tag lines: the open reads record 2 to test it.
const std::string kTwoLines = tagFile(1, {"one", "two"});
const std::string kThree = tagRecord("three");
const std::string kOpened = "current 2 last 2\r\n";
const std::string kNewFile = tagFile(-1, {});
// A code that the store never reports itself, so that its own codes show.
constexpr IoCode kSystemCode = io_code::kGeneralFailure;

struct FailureRow {
  const char* name = "";
  std::optional<std::string> before{};  // none: no tag file
  WithOpenTagFile withOpenFile{};
  std::string failingCall{};  // as logged
  int occurrence = 1;         // of that entry in the run's calls
  FaultKind kind = FaultKind::kError;
  IoCode systemCode = kSystemCode;
  std::string console{};
  int exitStatus = 0;
  std::optional<std::string> after{};  // none: no file left at all
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

const FailureRow kRows[] = {
    {.name = "CreateFails",
     .failingCall = "createUnpublished PX.TAG",
     .console = kUnavailableEnd,
     .exitStatus = 2},
    {.name = "NewHeaderWriteFails",
     .failingCall = "writeAt 0 64",
     .console = kGeneralErrorEnd,
     .exitStatus = 101},
    {.name = "NewHeaderWriteIsShort",
     .failingCall = "writeAt 0 64",
     .kind = FaultKind::kShortTransfer,
     .systemCode = io_code::kShortWrite,
     .console = kGeneralErrorEnd,
     .exitStatus = 101},
    {.name = "PublishFails",
     .failingCall = "publish PX.TAG",
     .console = kGeneralErrorEnd,
     .exitStatus = 101},
    // Once it has its name, the new file keeps its header whatever fails.
    {.name = "NewFileCloseFails",
     .failingCall = "close",
     .console = kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kNewFile},
    {.name = "NewFileOpenAgainFails",
     .failingCall = "openExisting PX.TAG",
     .occurrence = 2,
     .systemCode = io_code::kAccessDenied,
     .console = kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kNewFile},
    {.name = "NewFileLockFails",
     .failingCall = "lockExclusive",
     .console = kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kNewFile},
    // Not found at the open, the file is created; the name is taken by the
    // file there is, which is then opened and used.
    {.name = "OpenFindsNoFileThoughThereIsOne",
     .before = kTwoLines,
     .withOpenFile = appending({"three"}),
     .failingCall = "openExisting PX.TAG",
     .systemCode = io_code::kFileNotFound,
     .console = kOpened,
     .exitStatus = 0,
     .after = withCurrentIndex(kTwoLines, 2) + kThree},
    {.name = "OpenIsDenied",
     .before = kTwoLines,
     .failingCall = "openExisting PX.TAG",
     .systemCode = io_code::kAccessDenied,
     .console = kUnavailableEnd,
     .exitStatus = 2,
     .after = kTwoLines},
    {.name = "OpenFindsNoHandle",
     .before = kTwoLines,
     .failingCall = "openExisting PX.TAG",
     .systemCode = io_code::kTooManyOpenFiles,
     .console = kUnavailableEnd,
     .exitStatus = 2,
     .after = kTwoLines},
    // The lock is part of opening the file for this run's sole use.
    {.name = "LockFails",
     .before = kTwoLines,
     .failingCall = "lockExclusive",
     .console = kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kTwoLines},
    {.name = "SizeFails",
     .before = kTwoLines,
     .failingCall = "size",
     .console = kIncompatibleEnd,
     .exitStatus = 35,
     .after = kTwoLines},
    {.name = "HeaderReadFails",
     .before = kTwoLines,
     .failingCall = "readAt 0 64",
     .systemCode = io_code::kReadFault,
     .console = kIncompatibleEnd,
     .exitStatus = 35,
     .after = kTwoLines},
    {.name = "HeaderReadIsShort",
     .before = kTwoLines,
     .failingCall = "readAt 0 64",
     .kind = FaultKind::kShortTransfer,
     .systemCode = io_code::kShortRead,
     .console = kIncompatibleEnd,
     .exitStatus = 35,
     .after = kTwoLines},
    {.name = "AdvancedRecordReadFails",
     .before = kTwoLines,
     .failingCall = "readAt 128 64",
     .systemCode = io_code::kReadFault,
     .console = kIncompatibleEnd,
     .exitStatus = 35,
     .after = kTwoLines},
    {.name = "TagLineReadFails",
     .before = kTwoLines,
     .withOpenFile = readEveryTagLine,
     .failingCall = "readNext 64",
     .occurrence = 2,
     .systemCode = io_code::kReadFault,
     .console = kOpened + "line one\r\n" + kIncompatibleEnd,
     .exitStatus = 35,
     .after = kTwoLines},
    // A torn last record that can't be cut keeps the first record out.
    {.name = "TornTailCutFails",
     .before = kTwoLines + "torn",
     .withOpenFile = appending({"three"}),
     .failingCall = "truncate 192",
     .systemCode = io_code::kWriteFault,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kTwoLines + "torn"},
    // Records appended before stay; the header keeps the old index.
    {.name = "AppendWriteFails",
     .before = kTwoLines,
     .withOpenFile = appending({"three", "four"}),
     .failingCall = "write 64",
     .occurrence = 2,
     .systemCode = io_code::kWriteFault,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kTwoLines + kThree},
    // The half record that got written is cut off again.
    {.name = "AppendWriteIsShortOnAFullDisk",
     .before = kTwoLines,
     .withOpenFile = appending({"three", "four"}),
     .failingCall = "write 64",
     .occurrence = 2,
     .kind = FaultKind::kShortTransfer,
     .systemCode = io_code::kShortWrite,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kTwoLines + kThree},
    {.name = "HeaderWriteBackFails",
     .before = kTwoLines,
     .withOpenFile = appending({"three"}),
     .failingCall = "writeAt 0 64",
     .systemCode = io_code::kWriteFault,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = kTwoLines + kThree},
    // Bytes 7 and 8 lie in the half that got written.
    {.name = "HeaderWriteBackIsShort",
     .before = kTwoLines,
     .withOpenFile = appending({"three"}),
     .failingCall = "writeAt 0 64",
     .kind = FaultKind::kShortTransfer,
     .systemCode = io_code::kShortWrite,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = withCurrentIndex(kTwoLines, 2) + kThree},
    {.name = "CloseFails",
     .before = kTwoLines,
     .withOpenFile = appending({"three"}),
     .failingCall = "close",
     .systemCode = io_code::kWriteFault,
     .console = kOpened + kGeneralErrorEnd,
     .exitStatus = 101,
     .after = withCurrentIndex(kTwoLines, 2) + kThree},
};

class TagFileFailureTest : public ::testing::TestWithParam<FailureRow> {
 protected:
  void prepareFiles() {
    std::filesystem::remove_all(kTagFile);
    if (GetParam().before) {
      testing::writeFileBytes(kTagFile, *GetParam().before);
    }
  }
  InProcessRun run(FaultyFileSystem& files) {
    prepareFiles();
    return testing::runInProcess(
        files, [&](Platform& p) { storeRun(p, GetParam().withOpenFile); });
  }

  testing::ScopedTempDir dir_;
  testing::NativeFileSystem native_;
};

TEST_P(TagFileFailureTest, EndsWithTheStoresCodeAndLeavesTheFileAsSaid) {
  const FailureRow& row = GetParam();
  FaultyFileSystem clean(native_);
  int number =
      testing::callNumber(run(clean).calls, row.failingCall, row.occurrence);
  ASSERT_NE(number, 0) << "the run makes no call " << row.failingCall;

  FaultyFileSystem faulty(native_);
  faulty.failCall(number, row.systemCode, row.kind);
  InProcessRun result = run(faulty);
  EXPECT_EQ(result.console, row.console);
  EXPECT_EQ(result.exitStatus, row.exitStatus);
  if (row.after) {
    EXPECT_EQ(testing::readFileBytes(kTagFile), *row.after);
  }
  // Nothing but the tag file, when there is one: no temporary file stays.
  EXPECT_EQ(testing::directoryEntries().size(), row.after ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, TagFileFailureTest, ::testing::ValuesIn(kRows),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// A read error of the caller's left pending (the text file of an import)
// stops no step of the store: the append and the header still reach the
// file, the file is closed, and only then does the run fail.
TEST(TagFileCallerErrorTest, HeaderIsWrittenAndFileClosedBeforeTheFailure) {
  testing::ScopedTempDir dir;
  testing::NativeFileSystem native;
  FaultyFileSystem files(native);
  testing::writeFileBytes(kTagFile, kTwoLines);
  InProcessRun result = testing::runInProcess(files, [](Platform& p) {
    storeRun(p, [](TagFile& tags, Platform& platform) {
      platform.pendingIoError.record(io_code::kReadFault);
      checkTagFile(platform, tags.appendTagLine("three"));
    });
  });
  EXPECT_EQ(result.console, kOpened + kGeneralErrorEnd);
  EXPECT_EQ(result.exitStatus, 101);
  std::vector<std::string> tail(result.transcript.end() - 5,
                                result.transcript.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write 64", "writeAt 0 64", "close",
                                            "General file error.",
                                            "Error 101 halting!"}));
  EXPECT_EQ(testing::readFileBytes(kTagFile),
            withCurrentIndex(kTwoLines, 2) + kThree);
}

}  // namespace
}  // namespace quipstow
