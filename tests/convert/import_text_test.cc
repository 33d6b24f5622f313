// Failures of an import that only a failing device brings about, through
// the fault-injecting file system. The end-to-end tests cover the rest.

#include "convert/import_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/conversion_fault_run.h"
#include "convert/text_line_file.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::callAfterLast;
using testing::callsOfAGoodRun;
using testing::FaultKind;
using testing::lastCall;
using testing::nthCall;
using testing::readFileBytes;
using testing::runWithFault;
using testing::ScopedTempDir;
using testing::writeFileBytes;

const std::string kTagFileBefore = tagFile(-1, {"old"});
const std::string kBlockRead = "read " + std::to_string(kTextBufferSize);

void import(Platform& platform) {
  importText(platform, FileName("TAGS.TXT"), FileName("PX.TAG"));
}

struct ImportFault {
  const char* name = "";
  std::string text{};
  testing::CallPick failingCall{};
  IoCode code = io_code::kOk;
  std::string console{};
  int exitStatus = 0;
  std::string tagFileAfter{};
};

void PrintTo(const ImportFault& c, std::ostream* os) { *os << c.name; }

class ImportFaultTest : public ::testing::TestWithParam<ImportFault> {
 protected:
  void setUpFiles() {
    writeFileBytes("TAGS.TXT", GetParam().text);
    writeFileBytes("PX.TAG", kTagFileBefore);
  }

  ScopedTempDir directory_;
};

TEST_P(ImportFaultTest, EndsWithItsCodeAndLeavesTheTagFileAsItWas) {
  const ImportFault& c = GetParam();
  setUpFiles();
  const int failingCall = c.failingCall(callsOfAGoodRun(import));
  ASSERT_GT(failingCall, 0);
  setUpFiles();

  auto outcome = runWithFault(failingCall, c.code, FaultKind::kError, import);

  EXPECT_EQ(outcome.console, c.console);
  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(readFileBytes("PX.TAG"), c.tagFileAfter);
  EXPECT_EQ(readFileBytes("TAGS.TXT"), c.text);
}

// The text "AB" CR LF "CD" CR LF is read in one block; the next read finds
// its end. Without the last LF that read comes inside the line CD.
INSTANTIATE_TEST_SUITE_P(
    FailingDevice, ImportFaultTest,
    ::testing::Values(
        // The probe of the input finds no file it may open.
        ImportFault{.name = "InputCannotBeProbed",
                    .text = "AB\r\n",
                    .failingCall = nthCall("mayOpenForReadWrite TAGS.TXT"),
                    .console = "TAGS.TXT not found.\r\nError 1 halting!\r\n",
                    .exitStatus = 1,
                    .tagFileAfter = kTagFileBefore},
        // The look at the text's first record, which a tag file in its place
        // would fail, can't read it: the run goes on, and its own reads of
        // the text meet what is wrong.
        ImportFault{.name = "TextCannotBeLookedAt",
                    .text = "AB\r\n",
                    .failingCall = nthCall("readAt 0 64"),
                    .code = io_code::kReadFault,
                    .tagFileAfter = tagFile(0, {"old", "AB"})},
        // The input passed requireInput; its open for reading fails.
        ImportFault{.name = "TextCannotBeOpenedForReading",
                    .text = "AB\r\n",
                    .failingCall = nthCall("openExisting TAGS.TXT", 2),
                    .code = io_code::kTooManyOpenFiles,
                    .console = "Error 4 halting!\r\n",
                    .exitStatus = 4,
                    .tagFileAfter = kTagFileBefore},
        // A text that can't be locked for reading is never read.
        ImportFault{.name = "TextCannotBeLockedForReading",
                    .text = "AB\r\n",
                    .failingCall = nthCall("lockShared"),
                    .code = io_code::kGeneralFailure,
                    .console = "Error 162 halting!\r\n",
                    .exitStatus = 162,
                    .tagFileAfter = kTagFileBefore},
        ImportFault{.name = "ReadingALineFails",
                    .text = "AB\r\nCD\r",
                    .failingCall = nthCall(kBlockRead, 2),
                    .code = io_code::kReadFault,
                    .console = "Error 161 halting!\r\n",
                    .exitStatus = 161,
                    .tagFileAfter = tagFile(-1, {"old", "AB"})},
        // textAtEnd takes the failure as the end of the text; closing the
        // tag file writes its header, then reports the failure.
        ImportFault{.name = "ReadingFailsWhileTheEndIsTested",
                    .text = "AB\r\nCD\r\n",
                    .failingCall = nthCall(kBlockRead, 2),
                    .code = io_code::kReadFault,
                    .console = "General file error.\r\nError 101 halting!\r\n",
                    .exitStatus = 101,
                    .tagFileAfter = tagFile(0, {"old", "AB", "CD"})},
        ImportFault{.name = "TagFileCannotBeSynced",
                    .text = "AB\r\nCD\r\n",
                    .failingCall = callAfterLast("writeAt 0 64", "makeDurable"),
                    .code = io_code::kWriteFault,
                    .console = "General file error.\r\nError 101 halting!\r\n",
                    .exitStatus = 101,
                    .tagFileAfter = tagFile(0, {"old", "AB", "CD"})},
        ImportFault{.name = "TagFileCannotBeClosed",
                    .text = "AB\r\nCD\r\n",
                    .failingCall = callAfterLast("makeDurable", "close"),
                    .code = io_code::kGeneralFailure,
                    .console = "General file error.\r\nError 101 halting!\r\n",
                    .exitStatus = 101,
                    .tagFileAfter = tagFile(0, {"old", "AB", "CD"})},
        // The text file is closed last, after the complete tag file.
        ImportFault{.name = "TextCannotBeClosed",
                    .text = "AB\r\nCD\r\n",
                    .failingCall = lastCall("close"),
                    .code = io_code::kGeneralFailure,
                    .console = "Error 162 halting!\r\n",
                    .exitStatus = 162,
                    .tagFileAfter = tagFile(0, {"old", "AB", "CD"})}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quipstow
