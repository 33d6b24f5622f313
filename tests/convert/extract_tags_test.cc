// Failures of an extraction that only a failing device brings about,
// through the fault-injecting file system. The end-to-end tests cover the
// rest.

#include "convert/extract_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_fault_run.h"
#include "support/directory_listing.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::callAfter;
using testing::callAfterLast;
using testing::callsOfAGoodRun;
using testing::FaultKind;
using testing::lastCall;
using testing::nthCall;
using testing::readFileBytes;
using testing::runWithFault;
using testing::ScopedTempDir;
using testing::writeFileBytes;

const std::vector<std::string> kLines = {"A", "BB", "CCC"};
const std::string kText = "A\r\nBB\r\nCCC\r\n";
const std::string kTagFileBefore = tagFile(-1, kLines);
const std::string kTagFileClosed = tagFile(0, kLines);

void extract(Platform& platform) {
  extractTags(platform, FileName("PX.TAG"), FileName("OUT.TXT"));
}

struct ExtractionFault {
  const char* name = "";
  std::optional<std::string> textBefore{};  // none: no text file
  testing::CallPick failingCall{};
  IoCode code = io_code::kOk;
  FaultKind kind = FaultKind::kError;
  std::string console{};
  int exitStatus = 0;
  std::optional<std::string> textAfter{};  // none: no text file
  std::string tagFileAfter{};
};

void PrintTo(const ExtractionFault& c, std::ostream* os) { *os << c.name; }

class ExtractionFaultTest : public ::testing::TestWithParam<ExtractionFault> {
 protected:
  void setUpFiles() {
    std::remove("OUT.TXT");
    if (GetParam().textBefore)
      writeFileBytes("OUT.TXT", *GetParam().textBefore);
    writeFileBytes("PX.TAG", kTagFileBefore);
  }

  ScopedTempDir directory_;
};

TEST_P(ExtractionFaultTest, EndsWithItsCodeAndLeavesTheFiles) {
  const ExtractionFault& c = GetParam();
  setUpFiles();
  const int failingCall = c.failingCall(callsOfAGoodRun(extract));
  ASSERT_GT(failingCall, 0);
  setUpFiles();

  auto outcome = runWithFault(failingCall, c.code, c.kind, extract);

  EXPECT_EQ(outcome.console, c.console);
  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(readFileBytes("PX.TAG"), c.tagFileAfter);
  EXPECT_EQ(testing::fileBytesIfAny("OUT.TXT"), c.textAfter);
}

// An existing text file with an end-of-file mark to cut.
const std::string kOldText = "OLD\r\n\x1a";
const std::string kOldTextCut = "OLD\r\n";

// The three lines fit the text buffer, which is passed on only when the
// text file is closed, after the tag file.
INSTANTIATE_TEST_SUITE_P(
    FailingDevice, ExtractionFaultTest,
    ::testing::Values(
        ExtractionFault{.name = "TagFileCannotBeProbed",
                        .failingCall = nthCall("mayOpenForReadWrite PX.TAG"),
                        .console = "PX.TAG not found.\r\nError 1 halting!\r\n",
                        .exitStatus = 1,
                        .tagFileAfter = kTagFileBefore},
        // A text file that can't be probed counts as missing, but the
        // create finds it there and adds to it, never emptying it.
        ExtractionFault{.name = "TextCannotBeProbed",
                        .textBefore = kOldText,
                        .failingCall = nthCall("mayOpenForReadWrite OUT.TXT"),
                        .textAfter = kOldTextCut + kText,
                        .tagFileAfter = kTagFileClosed},
        // The look at an existing text's first record, which a tag file in
        // its place would fail, can't open it: the run goes on, and its own
        // open of the text meets what is wrong.
        ExtractionFault{.name = "TextCannotBeLookedAt",
                        .textBefore = kOldText,
                        .failingCall = nthCall("openExisting OUT.TXT"),
                        .code = io_code::kDriveNotReady,
                        .textAfter = kOldTextCut + kText,
                        .tagFileAfter = kTagFileClosed},
        ExtractionFault{.name = "TextCannotBeOpenedForAppending",
                        .textBefore = kOldText,
                        .failingCall = nthCall("openExisting OUT.TXT", 2),
                        .code = io_code::kAccessDenied,
                        .console = "Error 5 halting!\r\n",
                        .exitStatus = 5,
                        .textAfter = kOldText,
                        .tagFileAfter = kTagFileBefore},
        // Taken before the cut, so that the open fails with the text whole.
        ExtractionFault{.name = "TextCannotBeLocked",
                        .textBefore = kOldText,
                        .failingCall = nthCall("lockExclusive"),
                        .code = io_code::kGeneralFailure,
                        .console = "Error 162 halting!\r\n",
                        .exitStatus = 162,
                        .textAfter = kOldText,
                        .tagFileAfter = kTagFileBefore},
        ExtractionFault{.name = "TextOnADriveThatIsNotReady",
                        .failingCall = nthCall("openForWriting OUT.TXT"),
                        .code = io_code::kDriveNotReady,
                        .console = "Error 152 halting!\r\n",
                        .exitStatus = 152,
                        .tagFileAfter = kTagFileBefore},
        // The tag file passed requireInput; its open for the run fails.
        ExtractionFault{.name = "TagFileCannotBeOpened",
                        .failingCall = nthCall("openExisting PX.TAG"),
                        .code = io_code::kTooManyOpenFiles,
                        .console = "Error 2 halting!\r\n",
                        .exitStatus = 2,
                        .textAfter = "",
                        .tagFileAfter = kTagFileBefore},
        ExtractionFault{
            .name = "TagLineCannotBeRead",
            .failingCall = nthCall("readNext 64", 2),
            .code = io_code::kReadFault,
            .console = "Incompatible tag file.\r\nError 547 halting!\r\n",
            .exitStatus = 35,
            .textAfter = "",
            .tagFileAfter = kTagFileBefore},
        ExtractionFault{
            .name = "HeaderCannotBeWrittenBack",
            .failingCall = lastCall("writeAt 0 64"),
            .code = io_code::kWriteFault,
            .console = "General file error.\r\nError 101 halting!\r\n",
            .exitStatus = 101,
            .textAfter = "",
            .tagFileAfter = kTagFileBefore},
        // The header is written, the sync or the close fails: the text
        // still buffered never reaches the text file.
        ExtractionFault{
            .name = "TagFileCannotBeSynced",
            .failingCall = callAfterLast("writeAt 0 64", "makeDurable"),
            .code = io_code::kWriteFault,
            .console = "General file error.\r\nError 101 halting!\r\n",
            .exitStatus = 101,
            .textAfter = "",
            .tagFileAfter = kTagFileClosed},
        ExtractionFault{
            .name = "TagFileCannotBeClosed",
            .failingCall = callAfter(nthCall("makeDurable"), "close"),
            .code = io_code::kGeneralFailure,
            .console = "General file error.\r\nError 101 halting!\r\n",
            .exitStatus = 101,
            .textAfter = "",
            .tagFileAfter = kTagFileClosed},
        ExtractionFault{
            .name = "BufferedTextFindsTheDiskFull",
            .failingCall = nthCall("write " + std::to_string(kText.size())),
            .code = io_code::kShortWrite,
            .kind = FaultKind::kShortTransfer,
            .console = "Error 101 halting!\r\n",
            .exitStatus = 101,
            .textAfter = kText.substr(0, kText.size() / 2),
            .tagFileAfter = kTagFileClosed},
        // The text is synced after its last block, before its close.
        ExtractionFault{
            .name = "TextCannotBeSynced",
            .failingCall = callAfterLast(
                "write " + std::to_string(kText.size()), "makeDurable"),
            .code = io_code::kWriteFault,
            .console = "Error 160 halting!\r\n",
            .exitStatus = 160,
            .textAfter = kText,
            .tagFileAfter = kTagFileClosed},
        ExtractionFault{.name = "TextCannotBeClosed",
                        .failingCall = lastCall("close"),
                        .code = io_code::kGeneralFailure,
                        .console = "Error 162 halting!\r\n",
                        .exitStatus = 162,
                        .textAfter = kText,
                        .tagFileAfter = kTagFileClosed}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quipstow
