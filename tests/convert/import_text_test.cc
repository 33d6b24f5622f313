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
using testing::callNumber;
using testing::callsOfAGoodRun;
using testing::FaultKind;
using testing::lastCallNumber;
using testing::readFileBytes;
using testing::runWithFault;
using testing::ScopedTempDir;
using testing::writeFileBytes;

using Calls = std::vector<std::string>;

const CommandLine kImport{false, "TAGS.TXT", "PX.TAG"};
const std::string kTagFileBefore = tagFile(-1, {"old"});
const std::string kBlockRead = "read " + std::to_string(kTextBufferSize);

void import(Platform& platform) { importText(platform, kImport); }

struct ImportFault {
  const char* name;
  std::string text;
  // Picks the failing call among those of a run that goes well.
  int (*failingCall)(const Calls& calls);
  IoCode code;
  std::string console;
  int exitStatus;
  std::string tagFileAfter;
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
        // The input passed requireInput; its open for reading fails.
        ImportFault{"TextCannotBeOpenedForReading", "AB\r\n",
                    [](const Calls& calls) {
                      return callNumber(calls, "openExisting TAGS.TXT", 2);
                    },
                    io_code::kTooManyOpenFiles, "Error 4 halting!\r\n", 4,
                    kTagFileBefore},
        ImportFault{
            "ReadingALineFails", "AB\r\nCD\r",
            [](const Calls& calls) { return callNumber(calls, kBlockRead, 2); },
            io_code::kReadFault, "Error 161 halting!\r\n", 161,
            tagFile(-1, {"old", "AB"})},
        // textAtEnd takes the failure as the end of the text; closing the
        // tag file writes its header, then reports the failure.
        ImportFault{
            "ReadingFailsWhileTheEndIsTested", "AB\r\nCD\r\n",
            [](const Calls& calls) { return callNumber(calls, kBlockRead, 2); },
            io_code::kReadFault,
            "General file error.\r\nError 101 halting!\r\n", 101,
            tagFile(0, {"old", "AB", "CD"})},
        ImportFault{"TagFileCannotBeClosed", "AB\r\nCD\r\n",
                    [](const Calls& calls) {
                      int headerWrite = lastCallNumber(calls, "writeAt 0 64");
                      return calls.at(static_cast<std::size_t>(headerWrite)) ==
                                     "close"
                                 ? headerWrite + 1
                                 : 0;
                    },
                    io_code::kGeneralFailure,
                    "General file error.\r\nError 101 halting!\r\n", 101,
                    tagFile(0, {"old", "AB", "CD"})},
        // The text file is closed last, after the complete tag file.
        ImportFault{
            "TextCannotBeClosed", "AB\r\nCD\r\n",
            [](const Calls& calls) { return lastCallNumber(calls, "close"); },
            io_code::kGeneralFailure, "Error 162 halting!\r\n", 162,
            tagFile(0, {"old", "AB", "CD"})}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quipstow
