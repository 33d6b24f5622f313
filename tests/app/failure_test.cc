#include "app/failure.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
#include "support/child_run.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::runInChild;
using testing::ScopedTempDir;

TEST(FailTest, WritesTheFailureLineAndEndsWithTheCodeModulo256) {
  PosixFileSystem files;
  auto outcome = runInChild(files, [](Platform& p) { fail(p, 547); });
  EXPECT_EQ(outcome.console, "Error 547 halting!\r\n");
  EXPECT_EQ(outcome.exitStatus, 35);
}

TEST(RequireInputTest, NamesTheMissingInputAsStored) {
  ScopedTempDir dir;
  PosixFileSystem files;
  auto outcome =
      runInChild(files, [](Platform& p) { requireInput(p, "TAGS.TXT"); });
  EXPECT_EQ(outcome.console, "TAGS.TXT not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(outcome.exitStatus, 1);
}

}  // namespace
}  // namespace quipstow
