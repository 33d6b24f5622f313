// New tag files on real file systems: a FUSE passthrough mount (bindfs), a
// tmpfs, file systems without hard links or a rename that never replaces
// (stood in for by strace's fault injection), and a user whose umask takes
// the owner's write permission.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/mounted_test.h"
#include "support/other_user.h"
#include "support/store_run.h"

namespace quipstow::e2e {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

const std::string kFirstText = "FIRST1\r\nFIRST2\r\n";
const std::string kSecondText = "SECOND1\r\n";
const std::vector<std::string> kFirstLines = {"FIRST1", "FIRST2"};

std::string imported(std::int16_t current, std::vector<std::string> lines,
                     const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return tagFile(current, lines);
}

// bindfs passes every call through to a directory beneath, the way FUSE
// file systems do: there each name is its own inode, and a file has no
// unnamed form.
class BindfsTest : public MountedTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    if (!std::filesystem::exists("/dev/fuse")) {
      GTEST_SKIP() << "no FUSE device: FUSE mounts are not permitted here";
    }
    if (commandPath("bindfs").empty()) {
      GTEST_SKIP() << "bindfs is not installed";
    }
    ASSERT_EQ(::mkdir("under", 0755), 0);
    mountAndEnter("bindfs under");
    writeFileBytes("first.txt", kFirstText);
    writeFileBytes("second.txt", kSecondText);
  }
};

TEST_F(BindfsTest, ANewTagFileTakesTheNextImportAtOnce) {
  expectQuietSuccess(run({"first.txt", "new.tag"}));
  expectQuietSuccess(run({"second.txt", "new.tag"}));
  EXPECT_EQ(readFileBytes("NEW.TAG"), imported(1, kFirstLines, {"SECOND1"}));
  EXPECT_EQ(readFileBytes("../under/NEW.TAG"), readFileBytes("NEW.TAG"));
  EXPECT_EQ(directoryEntries(),
            (std::set<std::string>{"NEW.TAG", "first.txt", "second.txt"}));
}

TEST_F(BindfsTest, ANewTagFileExtractsAtOnce) {
  expectQuietSuccess(run({"first.txt", "new.tag"}));
  expectQuietSuccess(run({"/x", "new.tag", "out.txt"}));
  EXPECT_EQ(readFileBytes("OUT.TXT"), kFirstText);
  EXPECT_EQ(readFileBytes("NEW.TAG"), tagFile(1, kFirstLines));
}

// exFAT through FUSE has neither hard links nor a rename that never
// replaces: a new tag file is renamed to its name in its turn.
class ExfatTest : public MountedTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    if (!std::filesystem::exists("/dev/fuse")) {
      GTEST_SKIP() << "no FUSE device: FUSE mounts are not permitted here";
    }
    mountExfatAndEnter();
    if (IsSkipped() || HasFatalFailure()) return;
    writeFileBytes("first.txt", kFirstText);
    writeFileBytes("second.txt", kSecondText);
  }
};

TEST_F(ExfatTest, ANewTagFileTakesTheNextImportAtOnce) {
  expectQuietSuccess(run({"first.txt", "new.tag"}));
  expectQuietSuccess(run({"second.txt", "new.tag"}));
  EXPECT_EQ(readFileBytes("NEW.TAG"), imported(1, kFirstLines, {"SECOND1"}));
  EXPECT_EQ(directoryEntries(),
            (std::set<std::string>{"NEW.TAG", "first.txt", "second.txt"}));
}

// Both runs find no tag file; one creates it and the other finds the name
// taken. Whichever takes the lock first writes its lines first.
void expectTwoCreatorsAtOnceToLoseNothing() {
  constexpr int kRounds = 40;
  const std::string firstThenSecond = imported(1, kFirstLines, {"SECOND1"});
  const std::string secondThenFirst = imported(1, {"SECOND1"}, kFirstLines);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ProgramOutcome second;
    ProgramOptions atOnce;
    atOnce.whileRunning = [&](pid_t) {
      second = runProgram({"second.txt", "new.tag"});
    };
    expectQuietSuccess(runProgram({"first.txt", "new.tag"}, atOnce));
    expectQuietSuccess(second);
    std::string bytes = readFileBytes("NEW.TAG");
    EXPECT_TRUE(bytes == firstThenSecond || bytes == secondThenFirst)
        << "the tag file of " << bytes.size() << " bytes lost or mixed lines";
    EXPECT_EQ(directoryEntries(),
              (std::set<std::string>{"NEW.TAG", "first.txt", "second.txt"}));
    ASSERT_EQ(::unlink("NEW.TAG"), 0);
  }
}

TEST_F(BindfsTest, TwoRunsCreatingOneTagFileAtOnceLoseNothing) {
  expectTwoCreatorsAtOnceToLoseNothing();
}

TEST_F(ExfatTest, TwoRunsCreatingOneTagFileAtOnceLoseNothing) {
  expectTwoCreatorsAtOnceToLoseNothing();
}

// A folder made append-only (chattr +a) lets names be added but none
// removed, and reached through FUSE it has no unnamed files: a temporary
// name could never go again. The creation of a tag file fails before the
// file has its name, and leaves no second name of a tag file; everything
// else works there as anywhere.
class AppendOnlyFolderTest : public MountedTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    if (!std::filesystem::exists("/dev/fuse")) {
      GTEST_SKIP() << "no FUSE device: FUSE mounts are not permitted here";
    }
    for (const char* tool : {"bindfs", "mkfs.ext4", "chattr"}) {
      if (commandPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(
        runCommand("truncate -s 32M ext4.img && mkfs.ext4 -q ext4.img"));
    loopDevice_ = attachLoopDevice("ext4.img");
    if (loopDevice_.empty()) GTEST_SKIP() << "no loop device can be set up";
    ASSERT_EQ(::mkdir("disk", 0755), 0);
    ASSERT_TRUE(runCommand("mount " + loopDevice_ + " disk"));
    diskMounted_ = true;
    ASSERT_EQ(::mkdir("disk/folder", 0755), 0);
    writeFileBytes("disk/folder/first.txt", kFirstText);
    writeFileBytes("disk/folder/old.tag", tagFile(-1, {"OLD"}));
    ASSERT_TRUE(runCommand("chattr +a disk/folder"));
    mountAndEnter("bindfs disk/folder");
  }
  void TearDown() override {
    MountedTest::TearDown();
    if (diskMounted_) {
      EXPECT_TRUE(runCommand("chattr -a disk/folder"));
      EXPECT_TRUE(runCommand("umount disk"));
    }
    if (!loopDevice_.empty()) {
      EXPECT_TRUE(runCommand("losetup -d " + loopDevice_));
    }
  }

 private:
  std::string loopDevice_;
  bool diskMounted_ = false;
};

TEST_F(AppendOnlyFolderTest, ANewTagFileFailsBeforeItHasItsName) {
  expectFailure(run({"first.txt", "new.tag"}),
                "General file error.\r\nError 101 halting!\r\n", 101);
  std::set<std::string> entries = directoryEntries();
  EXPECT_EQ(entries.count("NEW.TAG"), 0u) << "a tag file with two names";
  entries.erase("first.txt");
  entries.erase("old.tag");
  // The temporary file can't be removed here; it is not the tag file.
  for (const std::string& entry : entries) {
    EXPECT_TRUE(entry.starts_with(".quipstow-")) << entry;
    EXPECT_EQ(readFileBytes(entry), tagFile(-1, {})) << entry;
  }

  expectQuietSuccess(run({"first.txt", "old.tag"}));
  EXPECT_EQ(readFileBytes("old.tag"), imported(0, {"OLD"}, kFirstLines));
  expectQuietSuccess(run({"/x", "old.tag", "out.txt"}));
  EXPECT_EQ(readFileBytes("OUT.TXT"), "OLD\r\n" + kFirstText);
}

struct KillPoint {
  const char* name;
  const char* call;  // killed on entering its `when`-th call of this
  int when;
  bool named;  // whether the tag file has its name by then
  // Where set, only calls on this path count.
  const char* path = nullptr;
};

void PrintTo(const KillPoint& point, std::ostream* os) { *os << point.name; }

// Behind an emulator strace sees the emulator's own system calls, and on
// the architectures without the old calls (arm64, riscv64) a link is a
// linkat and a rename a renameat or a renameat2 there, so a fault planted
// by the name of one of these would land on another call or on none.
#define SKIP_BEHIND_AN_EMULATOR_FOR_NAMING_CALLS()                           \
  if (testing::programRunsBehindPrefix()) {                                  \
    GTEST_SKIP() << "behind an emulator the links and renames that strace "  \
                    "sees are the emulator's, which differ by architecture"; \
  }

bool isNamingCall(std::string_view call) {
  return call == "link" || call == "rename" || call == "renameat2";
}

// Imports first.txt into a new tag file, killed on entering the call of the
// point.
void killedAt(const KillPoint& point) {
  std::vector<std::string> options = {
      "-o", "/dev/null", "-e",
      std::string("inject=") + point.call +
          ":signal=KILL:when=" + std::to_string(point.when)};
  if (point.path != nullptr) options.insert(options.end(), {"-P", point.path});
  ProgramOptions killed;
  killed.runUnder = underStrace(options);
  ProgramOutcome outcome = runProgram({"first.txt", "new.tag"}, killed);
  EXPECT_EQ(outcome.signal, SIGKILL) << "the run was not killed there";
}

// The new tag file lives unnamed in the tmpfs until it gets its name whole.
class KillWhileCreatingTest : public MountedTest,
                              public ::testing::WithParamInterface<KillPoint> {
 protected:
  void SetUp() override {
    if (!QUIPSTOW_LINUX_CALLS && !GetParam().named) {
      GTEST_SKIP() << "only an unnamed file (O_TMPFILE) leaves nothing "
                      "behind, and this build (QUIPSTOW_LINUX_CALLS=OFF) "
                      "has none";
    }
    SKIP_UNLESS_ROOT();
    SKIP_UNLESS_TRACING_IS_PERMITTED();
    mountAndEnter("mount -t tmpfs -o size=1m tmpfs");
  }
};

TEST_P(KillWhileCreatingTest, LeavesTheWholeNewFileOrNone) {
  writeFileBytes("first.txt", kFirstText);
  killedAt(GetParam());
  if (GetParam().named) {
    EXPECT_EQ(readFileBytes("NEW.TAG"), tagFile(-1, {}));
    EXPECT_EQ(directoryEntries(),
              (std::set<std::string>{"NEW.TAG", "first.txt"}));
  } else {
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"first.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillWhileCreatingTest,
    // The first open of the name finds no file; the first lock is the
    // input text's.
    ::testing::Values(KillPoint{"HeaderWrite", "pwrite64", 1, false},
                      KillPoint{"HeaderSync", "fsync", 1, false},
                      KillPoint{"Naming", "linkat", 1, false},
                      KillPoint{"DirectorySync", "fsync", 2, true},
                      KillPoint{"OpenAgain", "openat", 2, true, "NEW.TAG"},
                      KillPoint{"Lock", "flock", 2, true}),
    CaseName());

// On exFAT a new tag file goes through a hidden temporary file, which is
// moved once more and then renamed to the name in its turn. A run killed on
// entering any of those calls, or a later one, leaves no tag file or a whole
// one, never an empty one, and the next run goes on from there; a hidden
// temporary file is all that SIGKILL may leave beside it.
class KillWhileCreatingOnExfatTest
    : public ExfatTest,
      public ::testing::WithParamInterface<KillPoint> {
 protected:
  void SetUp() override {
    if (!QUIPSTOW_LINUX_CALLS &&
        std::string_view(GetParam().call) == "renameat2") {
      GTEST_SKIP() << "this build (QUIPSTOW_LINUX_CALLS=OFF) has no rename "
                      "that never replaces to try";
    }
    if (isNamingCall(GetParam().call)) {
      SKIP_BEHIND_AN_EMULATOR_FOR_NAMING_CALLS();
    }
    ExfatTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SKIP_UNLESS_TRACING_IS_PERMITTED();
  }
};

TEST_P(KillWhileCreatingOnExfatTest, LeavesNoTagFileOrAWholeOne) {
  killedAt(GetParam());

  std::set<std::string> entries = directoryEntries();
  std::erase_if(entries, [](const std::string& entry) {
    return entry.starts_with(".quipstow-") || entry.ends_with(".txt");
  });
  std::vector<std::string> stored;
  std::int16_t next = 0;
  if (!entries.empty()) {
    ASSERT_EQ(entries, std::set<std::string>{"NEW.TAG"});
    std::string bytes = readFileBytes("NEW.TAG");
    ASSERT_GE(bytes.size(), tagHeader(-1).size()) << "no whole header";
    ASSERT_EQ(bytes.size() % tagHeader(-1).size(), 0u);
    stored.assign(kFirstLines.begin(),
                  kFirstLines.begin() +
                      static_cast<std::ptrdiff_t>(bytes.size() / 64 - 1));
    std::int16_t current = storedCurrentIndex(bytes);
    EXPECT_EQ(bytes, tagFile(current, stored));
    next = current + 1 > static_cast<int>(stored.size())
               ? std::int16_t{0}
               : static_cast<std::int16_t>(current + 1);
  }
  expectQuietSuccess(run({"second.txt", "new.tag"}));
  EXPECT_EQ(readFileBytes("NEW.TAG"), imported(next, stored, {"SECOND1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillWhileCreatingOnExfatTest,
    // The first lock is the input text's, the first rename the move to a
    // fresh temporary name before the link, which exFAT refuses.
    ::testing::Values(KillPoint{"HeaderWrite", "pwrite64", 1, false},
                      KillPoint{"HeaderSync", "fsync", 1, false},
                      KillPoint{"MoveBeforeTheLink", "rename", 1, false},
                      KillPoint{"Link", "link", 1, false},
                      KillPoint{"RenameWithoutReplacing", "renameat2", 1,
                                false},
                      KillPoint{"Turn", "flock", 2, false},
                      KillPoint{"RenameInTurn", "rename", 2, false},
                      KillPoint{"DirectorySync", "fsync", 2, true},
                      KillPoint{"OpenAgain", "openat", 2, true, "NEW.TAG"},
                      KillPoint{"Lock", "flock", 3, true},
                      KillPoint{"FirstRecord", "write", 1, true},
                      KillPoint{"HeaderBack", "pwrite64", 2, true},
                      KillPoint{"LastSync", "fsync", 3, true}),
    CaseName());

class TracedTest : public ProgramTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_TRACING_IS_PERMITTED();
    // The runs go into a directory of their own, the trace beside it.
    ASSERT_EQ(::mkdir("run", 0755), 0);
    ASSERT_EQ(::chdir("run"), 0);
    writeFileBytes("first.txt", kFirstText);
    writeFileBytes("second.txt", kSecondText);
  }
  std::string trace() { return readFileBytes("../trace"); }
};

// As on FAT through FUSE or 9p: every link fails with EPERM and the rename
// that never replaces with EINVAL, so the file is renamed to the name in its
// turn.
TEST_F(TracedTest, WithoutHardLinksOrRenamesANewTagFileIsCreatedWhole) {
  SKIP_BEHIND_AN_EMULATOR_FOR_NAMING_CALLS();
  ProgramOptions withoutLinks;
  withoutLinks.runUnder = underStrace(
      {"-o", "../trace", "-e", "trace=/^link,renameat2", "-e",
       "inject=/^link:error=EPERM", "-e", "inject=renameat2:error=EINVAL"});
  expectQuietSuccess(run({"first.txt", "new.tag"}, withoutLinks));
  std::string calls = trace();
  // Built without the Linux services, the program has no such rename to try.
  EXPECT_EQ(calls.find("renameat2(") != std::string::npos,
            QUIPSTOW_LINUX_CALLS == 1)
      << calls;
  EXPECT_EQ(calls.find("= 0"), std::string::npos)
      << "a link or rename worked:\n"
      << calls;
  expectQuietSuccess(run({"second.txt", "new.tag"}, withoutLinks));
  EXPECT_EQ(readFileBytes("NEW.TAG"), imported(1, kFirstLines, {"SECOND1"}));
  EXPECT_EQ(directoryEntries(),
            (std::set<std::string>{"NEW.TAG", "first.txt", "second.txt"}));
}

// A power cut right after the name was given finds the header on the disk.
TEST_F(TracedTest, TheNewHeaderIsOnTheDiskBeforeTheFileHasItsName) {
  ProgramOptions traced;
  traced.runUnder = underStrace(
      {"-o", "../trace", "-e", "trace=pwrite64,fsync,/^link,renameat2"});
  expectQuietSuccess(run({"first.txt", "new.tag"}, traced));
  std::string calls = trace();
  std::size_t header = calls.find("pwrite64(");
  std::size_t sync = calls.find("fsync(");
  std::size_t naming = calls.find("link");
  EXPECT_TRUE(header < sync && sync < naming && naming != std::string::npos)
      << "not header, fsync, link in this order:\n"
      << calls;
}

// A break that comes as the run takes a lock that nobody holds, the input
// text's or the tag file's, waits for the run's work to end: the new tag
// file is whole, its index written back, then "^C" ends the run with 255.
TEST_F(TracedTest, ABreakAtALockThatNobodyHoldsEndsTheRunAfterItsWork) {
  for (int lock : {1, 2}) {
    SCOPED_TRACE("a break at lock " + std::to_string(lock));
    ::unlink("NEW.TAG");
    ProgramOptions pressed;
    pressed.runUnder =
        underStrace({"-o", "/dev/null", "-e",
                     "inject=flock:signal=INT:when=" + std::to_string(lock)});
    ProgramOutcome outcome = run({"first.txt", "new.tag"}, pressed);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.standardError, "^C\r\n");
    EXPECT_EQ(readFileBytes("NEW.TAG"), tagFile(0, kFirstLines));
  }
}

// Where in the trace the last call that begins with `call` and names
// `path` stands; npos where there is none.
std::size_t lastCallOn(const std::string& trace, const std::string& call,
                       const std::string& path) {
  std::size_t at = trace.size();
  while ((at = trace.rfind(call + "(", at)) != std::string::npos) {
    std::size_t end = trace.find('\n', at);
    if (trace.substr(at, end - at).find("<" + path + ">") !=
        std::string::npos) {
      return at;
    }
    if (at == 0) break;
    --at;
  }
  return std::string::npos;
}

// That the calls at these places of the trace were all made, in this order.
void expectInOrder(const std::string& trace,
                   const std::vector<std::size_t>& places) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_NE(places[i], std::string::npos) << "call " << i << " is missing:\n"
                                            << trace;
    if (i > 0) {
      EXPECT_LT(places[i - 1], places[i])
          << "calls " << i - 1 << " and " << i << " in the wrong order:\n"
          << trace;
    }
  }
}

// A run that ends well has put on the disk what it wrote, before it ends:
// the tag file after its header went back, the directory after a new tag
// file or a new text got its name there, a text after its last block. A
// device gets no sync.
TEST_F(TracedTest, AFinishedRunHasPutWhatItWroteOnTheDisk) {
  const std::string here = std::filesystem::canonical(".").string();
  const std::string tag = here + "/NEW.TAG";
  const std::string text = here + "/OUT.TXT";
  ProgramOptions traced;
  traced.runUnder =
      underStrace({"-o", "../trace", "-y", "-e",
                   "trace=pwrite64,write,fsync,/^link,/^rename,close"});

  expectQuietSuccess(run({"first.txt", "new.tag"}, traced));
  std::string calls = trace();
  expectInOrder(
      calls,
      {std::min(calls.find("link"), calls.find("rename")),
       lastCallOn(calls, "fsync", here), lastCallOn(calls, "pwrite64", tag),
       lastCallOn(calls, "fsync", tag), lastCallOn(calls, "close", tag)});

  expectQuietSuccess(run({"/x", "new.tag", "out.txt"}, traced));
  calls = trace();
  expectInOrder(
      calls,
      {lastCallOn(calls, "fsync", tag), lastCallOn(calls, "write", text),
       lastCallOn(calls, "fsync", text), lastCallOn(calls, "fsync", here),
       lastCallOn(calls, "close", text)});

  expectQuietSuccess(run({"/x", "new.tag", "/dev/null"}, traced));
  calls = trace();
  EXPECT_NE(lastCallOn(calls, "fsync", tag), std::string::npos) << calls;
  EXPECT_EQ(lastCallOn(calls, "fsync", "/dev/null"), std::string::npos)
      << calls;
  EXPECT_EQ(readFileBytes("OUT.TXT"), kFirstText);
}

// A user whose umask takes the owner's write permission: the new file can
// still be opened again by its name, and gets mode 0400 afterwards, which
// makes it read-only for the next run.
TEST_F(ProgramTest, AUserWithUmask0277CreatesATagFileOfMode0400) {
  testing::ProgramForOtherUser program;
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0777), 0);
  std::string whyNot = program.whyNot(directory_.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  writeFileBytes("first.txt", kFirstText);
  ASSERT_EQ(::chmod("first.txt", 0666), 0);
  mode_t previous = ::umask(0277);
  ProgramOutcome created = run({"first.txt"}, program.options());
  ProgramOutcome next = run({"first.txt"}, program.options());
  ::umask(previous);

  expectQuietSuccess(created);
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(0, kFirstLines));
  struct stat info;
  ASSERT_EQ(::stat("PX.TAG", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0400u);
  EXPECT_EQ(info.st_uid, program.user());
  expectFailure(next, testing::kUnavailableEnd, 2);
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"PX.TAG", "first.txt"}));
}

}  // namespace
}  // namespace quipstow::e2e
