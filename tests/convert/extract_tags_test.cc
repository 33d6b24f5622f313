// Failures of an extraction that only a failing device brings about,
// through the fault-injecting file system. The end-to-end tests cover the
// rest.

#include "convert/extract_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_fault_run.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::callNumber;
using testing::callsOfAGoodRun;
using testing::FaultKind;
using testing::lastCallNumber;
using testing::pathExists;
using testing::readFileBytes;
using testing::runWithFault;
using testing::ScopedTempDir;
using testing::writeFileBytes;

using Calls = std::vector<std::string>;

const CommandLine kExtraction{true, "PX.TAG", "OUT.TXT"};
const std::vector<std::string> kLines = {"A", "BB", "CCC"};
const std::string kText = "A\r\nBB\r\nCCC\r\n";
const std::string kTagFileBefore = tagFile(-1, kLines);
const std::string kTagFileClosed = tagFile(0, kLines);

void extract(Platform& platform) { extractTags(platform, kExtraction); }

// The call that follows the last one logged as `entry`, when it is `next`.
int callAfterLast(const Calls& calls, const std::string& entry,
                  const std::string& next) {
  int number = lastCallNumber(calls, entry);
  if (number == 0 || static_cast<std::size_t>(number) >= calls.size()) return 0;
  return calls[static_cast<std::size_t>(number)] == next ? number + 1 : 0;
}

struct ExtractionFault {
  const char* name;
  // Picks the failing call among those of a run that goes well.
  int (*failingCall)(const Calls& calls);
  IoCode code;
  FaultKind kind;
  std::string console;
  int exitStatus;
  std::optional<std::string> textAfter;  // none: no text file
  std::string tagFileAfter;
};

void PrintTo(const ExtractionFault& c, std::ostream* os) { *os << c.name; }

class ExtractionFaultTest : public ::testing::TestWithParam<ExtractionFault> {
 protected:
  ScopedTempDir directory_;
};

TEST_P(ExtractionFaultTest, EndsWithItsCodeAndLeavesTheFiles) {
  const ExtractionFault& c = GetParam();
  writeFileBytes("PX.TAG", kTagFileBefore);
  const int failingCall = c.failingCall(callsOfAGoodRun(extract));
  ASSERT_GT(failingCall, 0);
  ASSERT_EQ(std::remove("OUT.TXT"), 0);
  writeFileBytes("PX.TAG", kTagFileBefore);

  auto outcome = runWithFault(failingCall, c.code, c.kind, extract);

  EXPECT_EQ(outcome.console, c.console);
  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(readFileBytes("PX.TAG"), c.tagFileAfter);
  if (c.textAfter) {
    EXPECT_EQ(readFileBytes("OUT.TXT"), *c.textAfter);
  } else {
    EXPECT_FALSE(pathExists("OUT.TXT"));
  }
}

// The three lines fit the text buffer, which is passed on only when the
// text file is closed, after the tag file.
INSTANTIATE_TEST_SUITE_P(
    FailingDevice, ExtractionFaultTest,
    ::testing::Values(
        ExtractionFault{"TextOnADriveThatIsNotReady",
                        [](const Calls& calls) {
                          return callNumber(calls, "openForWriting OUT.TXT");
                        },
                        io_code::kDriveNotReady, FaultKind::kError,
                        "Error 152 halting!\r\n", 152, std::nullopt,
                        kTagFileBefore},
        // The tag file passed requireInput; its open for the run fails.
        ExtractionFault{"TagFileCannotBeOpened",
                        [](const Calls& calls) {
                          return callNumber(calls, "openExisting PX.TAG", 2);
                        },
                        io_code::kTooManyOpenFiles, FaultKind::kError,
                        "Error 2 halting!\r\n", 2, "", kTagFileBefore},
        ExtractionFault{"TagLineCannotBeRead",
                        [](const Calls& calls) {
                          return callNumber(calls, "readAt 128 64");
                        },
                        io_code::kReadFault, FaultKind::kError,
                        "Incompatible tag file.\r\nError 547 halting!\r\n", 35,
                        "", kTagFileBefore},
        ExtractionFault{"HeaderCannotBeWrittenBack",
                        [](const Calls& calls) {
                          return lastCallNumber(calls, "writeAt 0 64");
                        },
                        io_code::kWriteFault, FaultKind::kError,
                        "General file error.\r\nError 101 halting!\r\n", 101,
                        "", kTagFileBefore},
        // The header is written, the close fails: the text still buffered
        // never reaches the text file.
        ExtractionFault{"TagFileCannotBeClosed",
                        [](const Calls& calls) {
                          return callAfterLast(calls, "writeAt 0 64", "close");
                        },
                        io_code::kGeneralFailure, FaultKind::kError,
                        "General file error.\r\nError 101 halting!\r\n", 101,
                        "", kTagFileClosed},
        ExtractionFault{"BufferedTextFindsTheDiskFull",
                        [](const Calls& calls) {
                          return callNumber(
                              calls, "write " + std::to_string(kText.size()));
                        },
                        io_code::kShortWrite, FaultKind::kShortTransfer,
                        "Error 101 halting!\r\n", 101,
                        kText.substr(0, kText.size() / 2), kTagFileClosed},
        ExtractionFault{
            "TextCannotBeClosed",
            [](const Calls& calls) { return lastCallNumber(calls, "close"); },
            io_code::kGeneralFailure, FaultKind::kError,
            "Error 162 halting!\r\n", 162, kText, kTagFileClosed}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quipstow
