#pragma once

#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace quipstow::e2e {

// The full path of a command on the search path, or "" when there is none.
std::string commandPath(const std::string& name);

// Runs a shell command, bounded in time, its output dropped.
bool runCommand(const std::string& command);

bool isMountPoint(const std::string& path);

// strace, and the words that run the program under it with `options`.
std::vector<std::string> underStrace(std::vector<std::string> options);

// Whether strace can trace here; a test that needs it skips where tracing
// is not permitted.
bool tracingIsPermitted();

#define SKIP_UNLESS_TRACING_IS_PERMITTED()                              \
  ASSERT_NE(commandPath("strace"), "") << "strace is not installed";    \
  if (!tracingIsPermitted()) {                                          \
    GTEST_SKIP() << "tracing processes (ptrace) is not permitted here"; \
  }

// Sets up a loop device on the image file `image` and gives its path, ""
// when no loop device can be set up here.
std::string attachLoopDevice(const std::string& image);

// Runs in a file system mounted on "mnt" for the test, and unmounts it
// after.
class MountedTest : public ProgramTest {
 protected:
  void mountAndEnter(const std::string& mountCommand);
  // exFAT through FUSE, on a loop device over an image file of 64 MiB; the
  // test is skipped where that can't be had, saying why.
  void mountExfatAndEnter();
  void TearDown() override;

 private:
  bool mounted_ = false;
  std::string loopDevice_;
};

#define SKIP_UNLESS_ROOT()                                          \
  if (::geteuid() != 0) {                                           \
    GTEST_SKIP() << "mounting and loop devices are for root alone"; \
  }

}  // namespace quipstow::e2e
