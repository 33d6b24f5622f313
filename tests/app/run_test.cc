/*
 * Runs the whole program in process, from arguments to console text, exit status and files. The
 * steps share one directory and their order matters: the import leaves the PX.TAG that the
 * extraction then reads.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/usage_screen.h"

namespace quipstow {
namespace {

using testing::InProcessRun;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

// The arguments are views, so a string behind them, such as `absolute` below, must outlive the
// call.
InProcessRun runProgram(std::vector<std::string_view> arguments) {
  testing::NativeFileSystem native;
  testing::FaultyFileSystem files(native);
  return testing::runProgramInProcess(files, std::move(arguments));
}

// That nothing reaches standard output is told by the end-to-end tests.
TEST(RunQuipstowTest, ShowsTheUsageScreenOrRunsTheConversionOfTheMode) {
  ScopedTempDir dir;
  writeFileBytes("tags.txt", "a tag line\r\n");

  InProcessRun usage = runProgram({"/?"});
  EXPECT_EQ(usage.console, testing::kUsageScreenBytes);
  EXPECT_EQ(usage.exitStatus, 0);

  InProcessRun missing = runProgram({"missing.txt"});
  EXPECT_EQ(missing.console, "MISSING.TXT not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(missing.exitStatus, 1);

  // Upper-cased, the absolute path is still found and read.
  const std::string absolute = dir.path() + "/tags.txt";
  InProcessRun import = runProgram({absolute});
  EXPECT_EQ(import.console, "");
  EXPECT_EQ(import.exitStatus, 0);
  // One 64-byte header record and one 64-byte record for the single line.
  EXPECT_EQ(readFileBytes("PX.TAG").size(), 2 * 64u);

  InProcessRun extraction = runProgram({"/X", "px.tag", "out.txt"});
  EXPECT_EQ(extraction.console, "");
  EXPECT_EQ(extraction.exitStatus, 0);
  // The import and the extraction together give back the text byte for byte, CR LF included.
  EXPECT_EQ(readFileBytes("OUT.TXT"), "a tag line\r\n");
}

}  // namespace
}  // namespace quipstow
