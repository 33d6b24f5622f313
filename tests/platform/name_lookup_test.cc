#include "platform/posix/name_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/command_line.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ScopedTempDir;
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
    EXPECT_TRUE(resolveName(hostSystemCalls(), c.name, resolved)) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
}

// The system takes no path of PATH_MAX bytes or more, its NUL included.
TEST_F(ResolveNameTest, APathLongerThanTheSystemTakesIsNoPath) {
  Path resolved;
  const std::string longest(PATH_MAX - 1, 'a');
  EXPECT_TRUE(resolveName(hostSystemCalls(), longest, resolved));
  EXPECT_EQ(resolved.size(), longest.size());
  EXPECT_FALSE(resolveName(hostSystemCalls(), longest + "a", resolved));
  EXPECT_FALSE(resolveName(hostSystemCalls(), longest + "/", resolved));
}

TEST(DirectoryOfTest, GivesTheDirectoryPart) {
  EXPECT_EQ(directoryOf("NAME"), ".");
  EXPECT_EQ(directoryOf("/NAME"), "/");
  EXPECT_EQ(directoryOf("a/b/NAME"), "a/b");
  EXPECT_EQ(directoryOf("/a/NAME"), "/a");
}

}  // namespace
}  // namespace quipstow
