#include "app/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::NativeFileSystem;
using testing::readFileBytes;
using testing::runInChild;
using testing::ScopedTempDir;
using testing::writeFileBytes;

constexpr const char* kStandardOutput = "STDOUT.BYTES";

// Runs the whole program in a child whose standard output goes to a file.
ChildOutcome runProgram(const std::vector<std::string>& words) {
  NativeFileSystem files;
  return runInChild(files, [&](Platform& platform) {
    int out = ::open(kStandardOutput, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) std::abort();
    std::vector<std::string_view> arguments(words.begin(), words.end());
    runQuipstow(platform, arguments);
  });
}

TEST(RunQuipstowTest, WritesOnTheConsoleOnlyAndNothingOnStandardOutput) {
  ScopedTempDir dir;
  writeFileBytes("tags.txt", "a tag line\r\n");

  ChildOutcome usage = runProgram({"/?"});
  EXPECT_EQ(usage.console.rfind("QUIPSTOW   utility", 0), 0u);
  EXPECT_EQ(usage.exitStatus, 0);

  ChildOutcome missing = runProgram({"missing.txt"});
  EXPECT_EQ(missing.console, "MISSING.TXT not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(missing.exitStatus, 1);

  // Upper-cased, the absolute path is still found and read.
  ChildOutcome import = runProgram({dir.path() + "/tags.txt"});
  EXPECT_EQ(import.console, "");
  EXPECT_EQ(import.exitStatus, 0);
  EXPECT_EQ(readFileBytes("PX.TAG").size(), 2 * 64u);

  ChildOutcome extraction = runProgram({"/X", "px.tag", "out.txt"});
  EXPECT_EQ(extraction.console, "");
  EXPECT_EQ(extraction.exitStatus, 0);
  EXPECT_EQ(readFileBytes("OUT.TXT"), "a tag line\r\n");

  EXPECT_EQ(readFileBytes(kStandardOutput), "");
}

}  // namespace
}  // namespace quipstow
