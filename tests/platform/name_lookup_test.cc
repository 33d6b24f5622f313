#include "platform/posix/name_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "app/command_line.h"
#include "support/scoped_temp_dir.h"
#include "support/system_call_faults.h"

namespace quipstow {
namespace {

using testing::ScopedTempDir;
using testing::SystemCall;
using testing::SystemCallFaults;
using testing::writeFileBytes;

class ResolveNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFileBytes("tags.txt", "");
    // In byte order: "Dup.txt" < "dUp.txt" < "dup.txt".
    writeFileBytes("dup.txt", "");
    writeFileBytes("dUp.txt", "");
    writeFileBytes("Dup.txt", "");
    writeFileBytes("\xE4.txt", "");
    ASSERT_EQ(::mkdir("sub", 0777), 0);
    writeFileBytes("sub/Inner.tag", "");
  }

  ScopedTempDir dir_;
};

TEST_F(ResolveNameTest, MatchesEachComponentExactlyElseIgnoringAsciiCase) {
  struct Case {
    std::string name;
    std::string resolved;
  };
  const Case cases[] = {
      {"TAGS.TXT", "tags.txt"},
      {"tags.txt", "tags.txt"},
      {"dup.txt", "dup.txt"},
      {"dUp.txt", "dUp.txt"},
      {"DUP.TXT", "Dup.txt"},
      {"SUB/INNER.TAG", "sub/Inner.tag"},
      {"SUB/NEW.TAG", "sub/NEW.TAG"},
      {"NODIR/NEW.TAG", "NODIR/NEW.TAG"},
      {"./TAGS.TXT", "./tags.txt"},
      {"SUB/../TAGS.TXT", "sub/../tags.txt"},
      {"SUB/./INNER.TAG", "sub/./Inner.tag"},
      {"SUB//INNER.TAG", "sub//Inner.tag"},
      {"SUB/", "sub/"},
      {"\xE4.TXT", "\xE4.txt"},
      {"\xC4.TXT", "\xC4.TXT"},
      {"/", "/"},
      {std::string(upperCase(dir_.path()).view()) + "/SUB/INNER.TAG",
       dir_.path() + "/sub/Inner.tag"},
  };
  for (const Case& c : cases) {
    Path resolved;
    EXPECT_EQ(resolveName(hostSystemCalls(), c.name, resolved), io_code::kOk)
        << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
}

// A listing that fails, at its start or on the way (EOVERFLOW where an
// entry's number doesn't fit a 32-bit build), may hide the match: the lookup
// fails with the code of its error. A directory without one to list leaves
// the name as given, for the open to answer.
TEST_F(ResolveNameTest, ADirectoryThatCantBeListedFailsTheLookup) {
  struct Case {
    SystemCall call;
    int error;
    IoCode code;
  };
  const Case cases[] = {
      {SystemCall::opendir, EIO, io_code::kGeneralFailure},
      {SystemCall::opendir, EMFILE, io_code::kTooManyOpenFiles},
      {SystemCall::readdir, EOVERFLOW, io_code::kGeneralFailure},
      {SystemCall::readdir, EIO, io_code::kGeneralFailure},
      {SystemCall::opendir, EACCES, io_code::kOk},
      {SystemCall::opendir, ENOENT, io_code::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::nameOf(c.call) + " " + std::to_string(c.error));
    SystemCallFaults faults;
    faults.failEvery(c.call, c.error);
    Path resolved;
    EXPECT_EQ(resolveName(faults.calls(), "SUB/INNER.TAG", resolved), c.code);
    if (c.code == io_code::kOk) {
      EXPECT_EQ(resolved, "SUB/INNER.TAG");
    }
  }
}

// The system takes no path of PATH_MAX bytes or more, its NUL included.
TEST_F(ResolveNameTest, APathLongerThanTheSystemTakesIsNoPath) {
  Path resolved;
  const std::string longest(PATH_MAX - 1, 'a');
  EXPECT_EQ(resolveName(hostSystemCalls(), longest, resolved), io_code::kOk);
  EXPECT_EQ(resolved.size(), longest.size());
  EXPECT_EQ(resolveName(hostSystemCalls(), longest + "a", resolved),
            io_code::kPathNotFound);
  EXPECT_EQ(resolveName(hostSystemCalls(), longest + "/", resolved),
            io_code::kPathNotFound);
}

TEST(DirectoryOfTest, GivesTheDirectoryPart) {
  EXPECT_EQ(directoryOf("NAME"), ".");
  EXPECT_EQ(directoryOf("/NAME"), "/");
  EXPECT_EQ(directoryOf("a/b/NAME"), "a/b");
  EXPECT_EQ(directoryOf("/a/NAME"), "/a");
}

}  // namespace
}  // namespace quipstow
