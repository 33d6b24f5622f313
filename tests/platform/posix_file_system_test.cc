#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/ending_signals.h"
#include "platform/posix/posix_host.h"
#include "support/child_run.h"
#include "support/descriptors.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/file_results.h"
#include "support/in_process_run.h"
#include "support/scoped_temp_dir.h"
#include "support/system_call_faults.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::directoryEntries;
using testing::lowestFreeDescriptor;
using testing::makeReadOnly;
using testing::pathExists;
using testing::readFileBytes;
using testing::runInChild;
using testing::ScopedTempDir;
using testing::SystemCall;
using testing::SystemCallFaults;
using testing::writeFileBytes;

mode_t permissionsOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string textOf(IoCode code) { return "code " + std::to_string(code); }

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Writes `bytes` through a fresh handle on `name` and closes it.
  void writeThrough(std::string_view name, std::string_view bytes) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(
        testing::takeHandle(files_.openForWriting(FileName(name)), handle),
        io_code::kOk);
    EXPECT_EQ(files_.write(handle, bytes), io_code::kOk);
    EXPECT_EQ(files_.close(handle), io_code::kOk);
  }

  ScopedTempDir dir_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, ReportsFailedOpensInTheProgramsNumbering) {
  writeFileBytes("FILE.TXT", "text");
  ASSERT_EQ(::mkdir("DIR", 0777), 0);
  ASSERT_EQ(::symlink("LOOP", "LOOP"), 0);
  // The longest name that the command line hands over reaches the system
  // whole.
  const std::string longest(kMaxFileNameLength, 'N');
  enum class Call { kRead, kReadWrite, kAppend, kWriting, kUnpublished };
  struct Case {
    Call call;
    std::string name;
    IoCode code;
  };
  const Case cases[] = {
      {Call::kRead, "MISSING.TXT", 2},
      {Call::kReadWrite, "NODIR/MISSING.TXT", 3},
      {Call::kRead, "FILE.TXT/X", 3},
      {Call::kRead, "LOOP", 3},
      {Call::kRead, longest, 2},
      {Call::kReadWrite, "DIR", 5},
      {Call::kWriting, "NODIR/NEW.TXT", 3},
      {Call::kAppend, "DIR", 5},
      {Call::kWriting, "DIR", io_code::kFileExists},
      {Call::kWriting, "FILE.TXT", io_code::kFileExists},
      {Call::kUnpublished, "NODIR/NEW.TAG", 3},
      {Call::kUnpublished, "FILE.TXT/NEW.TAG", 3},
  };
  const int freeBefore = lowestFreeDescriptor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle handle = kNoFile;
    IoCode code = io_code::kOk;
    switch (c.call) {
      case Call::kRead:
        code = testing::takeHandle(
            files_.openExisting(FileName(c.name), Access::kReadOnly), handle);
        break;
      case Call::kReadWrite:
        code = testing::takeHandle(
            files_.openExisting(FileName(c.name), Access::kReadWrite), handle);
        break;
      case Call::kAppend:
        code = testing::takeHandle(
            files_.openExisting(FileName(c.name), Access::kAppend), handle);
        break;
      case Call::kWriting:
        code = testing::takeHandle(files_.openForWriting(FileName(c.name)),
                                   handle);
        break;
      case Call::kUnpublished:
        code = testing::takeHandle(files_.createUnpublished(FileName(c.name)),
                                   handle);
        break;
    }
    EXPECT_EQ(textOf(code), textOf(c.code));
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
  EXPECT_EQ(directoryEntries("."),
            (std::set<std::string>{"DIR", "FILE.TXT", "LOOP"}));
}

TEST_F(PosixFileSystemTest, FindsFilesIgnoringCaseAndCreatesTheGivenName) {
  writeFileBytes("tags.txt", "abcdef");
  ASSERT_EQ(::mkdir("sub", 0777), 0);

  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("TAGS.TXT"), Access::kReadOnly), handle),
      io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  // An existing file is never taken for a new one; opened for adding to it,
  // it is written at its end and nothing is cut.
  EXPECT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("TAGS.TXT")), handle),
      io_code::kFileExists);
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("TAGS.TXT"), Access::kAppend), handle),
      io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("XY")), io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);
  writeThrough("SUB/NEW.TXT", "new");

  EXPECT_EQ(readFileBytes("tags.txt"), "abcdefXY");
  EXPECT_EQ(readFileBytes("sub/NEW.TXT"), "new");
  EXPECT_EQ(directoryEntries("."), (std::set<std::string>{"sub", "tags.txt"}));
}

// A file without its owner-write bit is read-only for root as well.
TEST_F(PosixFileSystemTest, RefusesToWriteAFileWhoseOwnerWriteBitIsClear) {
  const int freeBefore = lowestFreeDescriptor();
  for (mode_t mode : std::initializer_list<mode_t>{0444, 0466, 0555}) {
    SCOPED_TRACE(mode);
    writeFileBytes("RO.TXT", "keep");
    ASSERT_EQ(::chmod("RO.TXT", mode), 0);

    FileHandle handle = kNoFile;
    EXPECT_EQ(testing::takeHandle(
                  files_.openExisting(FileName("RO.TXT"), Access::kReadWrite),
                  handle),
              io_code::kAccessDenied);
    EXPECT_EQ(
        testing::takeHandle(
            files_.openExisting(FileName("RO.TXT"), Access::kAppend), handle),
        io_code::kAccessDenied);
    EXPECT_EQ(handle, kNoFile);
    EXPECT_EQ(readFileBytes("RO.TXT"), "keep");

    ASSERT_EQ(
        testing::takeHandle(
            files_.openExisting(FileName("RO.TXT"), Access::kReadOnly), handle),
        io_code::kOk);
    EXPECT_EQ(files_.close(handle), io_code::kOk);
    ASSERT_EQ(::chmod("RO.TXT", 0644), 0);
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
}

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The masks a user may have, down to one that takes the owner's write
// permission.
constexpr mode_t kMasks[] = {000, 022, 027, 077, 0277};

// A new text gets mode 0666 less the umask; created without its owner-write
// bit, it is read-only at once. The tag file's way is tested on every way of
// creating it (PosixNamingTest).
TEST_F(PosixFileSystemTest, CreatesTextsWithMode0666LessTheUmask) {
  for (mode_t mask : kMasks) {
    SCOPED_TRACE(mask);
    UmaskScope scope(mask);
    if ((mask & S_IWUSR) != 0) continue;
    writeThrough("WRITTEN.TXT", "");
    EXPECT_EQ(permissionsOf("WRITTEN.TXT"), 0666 & ~mask);
    ASSERT_EQ(::unlink("WRITTEN.TXT"), 0);
  }
}

// Creates NEW.TAG as the store does and gives it its mode.
void createAsTheStoreDoes(PosixFileSystem& files, std::string_view name) {
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(files.createUnpublished(FileName(name)), handle),
      io_code::kOk);
  ASSERT_EQ(files.publish(handle, FileName(name)), io_code::kOk);
  EXPECT_EQ(files.close(handle), io_code::kOk);
  ASSERT_EQ(testing::takeHandle(
                files.openExisting(FileName(name), Access::kReadWrite), handle),
            io_code::kOk);
  EXPECT_EQ(files.close(handle), io_code::kOk);
}

// A directory's default ACL decides the mode of a new file, as it does for
// every program: the tag file and the text get what any new file gets there.
TEST_F(PosixFileSystemTest, NewFilesGetTheModeThatTheDirectoryGives) {
  UmaskScope scope(022);
  ASSERT_EQ(::mkdir("shared", 0775), 0);
  if (std::system("setfacl -d -m u::rw,g::rw,o::r shared 2>/dev/null") != 0) {
    GTEST_SKIP() << "no setfacl, or a file system without ACLs";
  }
  writeFileBytes("shared/TOUCHED", "");
  ASSERT_EQ(permissionsOf("shared/TOUCHED"), 0664u) << "the ACL took no hold";
  createAsTheStoreDoes(files_, "SHARED/NEW.TAG");
  writeThrough("SHARED/NEW.TXT", "");
  EXPECT_EQ(permissionsOf("shared/NEW.TAG"), 0664u);
  EXPECT_EQ(permissionsOf("shared/NEW.TXT"), 0664u);
}

// Between the probe, the check that input and output differ and the opens,
// another file of the name in another case must not take the first one's
// place: each name is looked up once, which a directory read shows.
TEST_F(PosixFileSystemTest, EachNameIsLookedUpOnceInARun) {
  writeFileBytes("Tags.txt", "A\r\nB\r\n");
  SystemCallFaults faults;
  PosixFileSystem posix(faults.calls());
  testing::FaultyFileSystem files(posix);
  testing::InProcessRun run = testing::runProgramInProcess(files, {"tags.txt"});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  EXPECT_EQ(faults.countOf(SystemCall::opendir), 2);
  EXPECT_EQ(directoryEntries("."),
            (std::set<std::string>{"PX.TAG", "Tags.txt"}));
}

// A name whose directory can't be listed may mean a file in another case:
// the run ends with the code of the failed listing, and takes no file for
// missing, nor makes one beside it.
TEST_F(PosixFileSystemTest, AFailedDirectoryReadEndsTheRunWithItsCode) {
  writeFileBytes("Tags.txt", "A\r\n");
  writeFileBytes("PX.TAG", tag_bytes::tagFile(0, {"T"}));
  writeFileBytes("out.txt", "old\r\n");
  struct Case {
    std::vector<std::string_view> arguments;
  };
  const Case cases[] = {{{"tags.txt"}}, {{"/X", "px.tag", "out.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    SystemCallFaults faults;
    faults.failEvery(SystemCall::readdir, EOVERFLOW);
    PosixFileSystem posix(faults.calls());
    testing::FaultyFileSystem files(posix);
    testing::InProcessRun run =
        testing::runProgramInProcess(files, c.arguments);
    EXPECT_EQ(run.console, "Error 162 halting!\r\n");
    EXPECT_EQ(run.exitStatus, 162);
  }
  EXPECT_EQ(directoryEntries("."),
            (std::set<std::string>{"PX.TAG", "Tags.txt", "out.txt"}));
  EXPECT_EQ(readFileBytes("PX.TAG"), tag_bytes::tagFile(0, {"T"}));
  EXPECT_EQ(readFileBytes("out.txt"), "old\r\n");
}

// A new tag file gets its mode back as it is opened again by its name: where
// that fails, the open fails, and the run ends as when the open fails, with
// the file named and its header written.
TEST_F(PosixFileSystemTest, ANewFileWhoseModeCantBeGivenBackFailsItsOpenAgain) {
  writeFileBytes("Tags.txt", "A\r\n");
  UmaskScope scope(0777);
  SystemCallFaults faults;
  // The first lends the owner's access to the file, the second gives the
  // mode back.
  faults.failCall(SystemCall::fchmod, 2, EIO);
  PosixFileSystem posix(faults.calls());
  testing::FaultyFileSystem files(posix);
  testing::InProcessRun run = testing::runProgramInProcess(files, {"tags.txt"});
  EXPECT_EQ(run.console, "General file error.\r\nError 101 halting!\r\n");
  EXPECT_EQ(run.exitStatus, 101);
  EXPECT_EQ(faults.countOf(SystemCall::fchmod), 2);
  EXPECT_EQ(testing::callNumber(run.calls, "openExisting PX.TAG", 2),
            static_cast<int>(run.calls.size()));
  EXPECT_EQ(readFileBytes("PX.TAG"), tag_bytes::tagFile(-1, {}));
}

ino_t inodeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// A system call that fails with an errno: every time, as where a file system
// lacks the service, or once, at its `occurrence`-th call.
struct CallFailure {
  SystemCall call;
  int error;
  int occurrence = -1;
};

// How the file systems that lack a way of naming a file refuse it.
constexpr CallFailure kNoUnnamedFiles{SystemCall::openUnnamed, EOPNOTSUPP};
constexpr CallFailure kNoLinkOfUnnamedFiles{SystemCall::linkUnnamed, EPERM};
constexpr CallFailure kNoHardLinks{SystemCall::link, EPERM};
constexpr CallFailure kNoRenameWithoutReplacing{
    SystemCall::renameWithoutReplacing, EINVAL};

void failAll(SystemCallFaults& faults,
             const std::vector<CallFailure>& failures) {
  for (const CallFailure& failure : failures) {
    if (failure.occurrence < 0) {
      faults.failEvery(failure.call, failure.error);
    } else {
      faults.failCall(failure.call, failure.occurrence, failure.error);
    }
  }
}

struct NamingCase {
  const char* name;
  std::vector<CallFailure> lacking;
  // An unnamed file leaves no entry while it is unpublished.
  bool unnamed;
  // Named by a link or a rename of the file under its temporary name.
  bool keepsTheTemporaryFile;
  // Takes an unnamed file or the rename that never replaces from the system,
  // both of which only Linux has.
  bool takesALinuxService;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

NamingCase namingCase(const char* name, bool unnamedFiles, bool linkOfUnnamed,
                      bool hardLinks, bool rename) {
  std::vector<CallFailure> lacking;
  if (!unnamedFiles) lacking.push_back(kNoUnnamedFiles);
  if (!linkOfUnnamed) lacking.push_back(kNoLinkOfUnnamedFiles);
  if (!hardLinks) lacking.push_back(kNoHardLinks);
  if (!rename) lacking.push_back(kNoRenameWithoutReplacing);
  return {name, lacking, unnamedFiles, !unnamedFiles,
          unnamedFiles || (rename && !hardLinks)};
}

const NamingCase kNamingCases[] = {
    namingCase("UnnamedFile", true, true, true, true),
    // FUSE: no unnamed files.
    namingCase("HardLink", false, true, true, true),
    namingCase("RenameWithoutReplacing", false, true, false, true),
    // FAT through FUSE, 9p: renamed in its turn.
    namingCase("RenamedInTurn", false, true, false, false),
    // An unnamed file that can't be linked is copied under a name.
    namingCase("CopiedUnnamedFile", true, false, true, true),
    namingCase("CopiedUnnamedFileRenamedInTurn", true, false, false, false),
};

bool hasUnnamedFiles(const char* directory) {
  int unnamed = hostSystemCalls().openUnnamed(directory, 0600);
  if (unnamed < 0) return false;
  ::close(unnamed);
  return true;
}

class PosixNamingTest : public ::testing::TestWithParam<NamingCase> {
 protected:
  void SetUp() override {
    if (!QUIPSTOW_LINUX_CALLS && GetParam().takesALinuxService) {
      GTEST_SKIP() << "this way needs a Linux service, which this build "
                      "(QUIPSTOW_LINUX_CALLS=OFF) leaves out";
    }
    if (GetParam().unnamed && !hasUnnamedFiles("sub")) {
      GTEST_SKIP() << "this file system has no unnamed files";
    }
  }
  // Creates an unpublished file in "sub" holding `bytes`.
  FileHandle createFilled(std::string_view bytes) {
    FileHandle handle = kNoFile;
    EXPECT_EQ(testing::takeHandle(
                  files_.createUnpublished(FileName("SUB/NEW.TAG")), handle),
              io_code::kOk);
    EXPECT_EQ(files_.writeAt(handle, 0, bytes), io_code::kOk);
    return handle;
  }
  std::string theTemporaryFile() {
    std::set<std::string> entries = directoryEntries("sub");
    EXPECT_EQ(entries.size(), GetParam().unnamed ? 0u : 1u);
    return entries.empty() ? "" : "sub/" + *entries.begin();
  }

  ScopedTempDir dir_;
  int freeBefore_ = (::mkdir("sub", 0777), lowestFreeDescriptor());
  SystemCallFaults faults_;
  PosixFileSystem files_ =
      (failAll(faults_, GetParam().lacking), PosixFileSystem(faults_.calls()));
};

TEST_P(PosixNamingTest, PublishGivesTheFilledFileItsNameAndLeavesNoTrace) {
  FileHandle handle = createFilled("filled");
  std::string temporary = theTemporaryFile();
  if (!temporary.empty()) {
    EXPECT_TRUE(std::string_view(temporary).starts_with("sub/.quipstow-"));
  }
  ino_t temporaryInode = temporary.empty() ? 0 : inodeOf(temporary);

  ASSERT_EQ(files_.publish(handle, FileName("SUB/NEW.TAG")), io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  EXPECT_EQ(readFileBytes("sub/NEW.TAG"), "filled");
  EXPECT_EQ(directoryEntries("sub"), (std::set<std::string>{"NEW.TAG"}));
  if (!temporary.empty()) {
    EXPECT_EQ(inodeOf("sub/NEW.TAG") == temporaryInode,
              GetParam().keepsTheTemporaryFile);
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

// A new file goes through every step of its creation, as the store takes
// them, and is opened again by its name before it gets its mode, 0666 less
// the umask. Under a umask that takes the owner's read and write permission
// every way lends them to the file, so that the open again works (for root
// as well: the owner-write rule).
TEST_P(PosixNamingTest, UnderAnyUmaskTheFileIsOpenedAgainAndGetsItsMode) {
  for (mode_t mask : kMasks) {
    SCOPED_TRACE(mask);
    UmaskScope scope(mask);
    FileHandle handle = createFilled("new");
    ASSERT_EQ(files_.publish(handle, FileName("SUB/NEW.TAG")), io_code::kOk);
    EXPECT_EQ(files_.close(handle), io_code::kOk);
    ASSERT_EQ(testing::takeHandle(files_.openExisting(FileName("SUB/NEW.TAG"),
                                                      Access::kReadWrite),
                                  handle),
              io_code::kOk);
    EXPECT_EQ(files_.writeAt(handle, 3, std::string_view("+")), io_code::kOk);
    EXPECT_EQ(files_.close(handle), io_code::kOk);
    EXPECT_EQ(readFileBytes("sub/NEW.TAG"), "new+");
    EXPECT_EQ(permissionsOf("sub/NEW.TAG"), 0666 & ~mask);
    EXPECT_EQ(directoryEntries("sub"), (std::set<std::string>{"NEW.TAG"}));
    ASSERT_EQ(::unlink("sub/NEW.TAG"), 0);
  }
}

// Every call that a creation makes, up to and including the one that names
// the file or removes its temporary name, is made with the ending signals
// held; they are free again once it is named or discarded.
TEST_P(PosixNamingTest, EndingSignalsAreHeldUntilTheFileIsNamedOrRemoved) {
  ASSERT_FALSE(EndingSignals::held());
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "discarded");
    std::size_t first = faults_.log().size();
    FileHandle handle = createFilled("filled");
    if (named) {
      ASSERT_EQ(files_.publish(handle, FileName("SUB/NEW.TAG")), io_code::kOk);
    } else {
      ASSERT_EQ(files_.close(handle), io_code::kOk);
    }
    std::size_t last = faults_.log().size();
    EXPECT_FALSE(EndingSignals::held());
    if (named) {
      EXPECT_EQ(files_.close(handle), io_code::kOk);
    }
    for (std::size_t call = first; call < last; ++call) {
      EXPECT_TRUE(faults_.endingSignalsHeld()[call])
          << "call " << call << ", " << testing::nameOf(faults_.log()[call]);
    }
    ::unlink("sub/NEW.TAG");
  }
}

// The content is on the disk before the name is given, and the name once it
// is: the directory is synced last, after the temporary name is gone.
TEST_P(PosixNamingTest, TheNameIsSyncedWithItsDirectoryOnceGiven) {
  FileHandle handle = createFilled("filled");
  auto first = static_cast<std::ptrdiff_t>(faults_.log().size());
  ASSERT_EQ(files_.publish(handle, FileName("SUB/NEW.TAG")), io_code::kOk);
  std::vector<SystemCall> calls(faults_.log().begin() + first,
                                faults_.log().end());
  EXPECT_EQ(files_.close(handle), io_code::kOk);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), SystemCall::fsync);
  EXPECT_EQ(std::vector<SystemCall>(calls.end() - 3, calls.end()),
            (std::vector<SystemCall>{SystemCall::open, SystemCall::fsync,
                                     SystemCall::close}));
  EXPECT_EQ(directoryEntries("sub"), (std::set<std::string>{"NEW.TAG"}));
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

TEST_P(PosixNamingTest, PublishLeavesAFileThatTookTheNameFirst) {
  writeFileBytes("sub/new.tag", "first");
  FileHandle handle = createFilled("second");
  ASSERT_EQ(files_.publish(handle, FileName("SUB/NEW.TAG")),
            io_code::kFileExists);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  EXPECT_EQ(readFileBytes("sub/new.tag"), "first");
  EXPECT_EQ(directoryEntries("sub"), (std::set<std::string>{"new.tag"}));
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

TEST_P(PosixNamingTest, DiscardRemovesAnUnpublishedFile) {
  FileHandle handle = createFilled("filled");
  EXPECT_EQ(files_.close(handle), io_code::kOk);
  EXPECT_EQ(directoryEntries("sub"), (std::set<std::string>{}));
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

INSTANTIATE_TEST_SUITE_P(Ways, PosixNamingTest,
                         ::testing::ValuesIn(kNamingCases),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// A temporary name takes its number from the system's random source, and
// from the time and the process id where there is none: either way the file
// is made.
TEST_F(PosixFileSystemTest, TemporaryNamesComeFromTheRandomSource) {
  std::filesystem::create_directory("sub");
  SystemCallFaults faults;
  faults.failEvery(SystemCall::openUnnamed, EOPNOTSUPP);
  SystemCalls calls = faults.calls();
  calls.fillRandom = [](void* bytes, size_t count) {
    std::memset(bytes, 0xa5, count);
    return 0;
  };
  for (bool randomSource : {true, false}) {
    SCOPED_TRACE(randomSource ? "a random source" : "none");
    if (!randomSource) faults.failEvery(SystemCall::fillRandom, ENOSYS);
    PosixFileSystem files(randomSource ? calls : faults.calls());
    FileHandle handle = kNoFile;
    ASSERT_EQ(testing::takeHandle(
                  files.createUnpublished(FileName("SUB/NEW.TAG")), handle),
              io_code::kOk);
    std::set<std::string> entries = directoryEntries("sub");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(*entries.begin() == ".quipstow-a5a5a5a5a5a5a5a5.tmp",
              randomSource)
        << *entries.begin();
    EXPECT_EQ(files.close(handle), io_code::kOk);
  }
  EXPECT_EQ(faults.countOf(SystemCall::fillRandom), 1);
}

// A system call of the naming that fails, on a file system that has or
// lacks each way: what publish reports, and that nothing of the new file
// stays once it is discarded, least of all an empty file under the name.
struct PublishFailure {
  const char* name;
  std::vector<CallFailure> failures;
  IoCode code;  // kOk: named all the same, by the next way
  bool needsUnnamedFiles = false;
};

void PrintTo(const PublishFailure& c, std::ostream* os) { *os << c.name; }

const PublishFailure kPublishFailures[] = {
    {"SyncBeforeNaming", {{SystemCall::fsync, EIO, 1}}, io_code::kWriteFault},
    {"LinkOfUnnamedFileWithoutProc",
     {{SystemCall::linkUnnamed, ENOENT, 1}},
     io_code::kOk,
     true},
    {"LinkOfUnnamedFile",
     {{SystemCall::linkUnnamed, EIO, 1}},
     io_code::kGeneralFailure,
     true},
    {"CopyOfUnnamedFileRead",
     {kNoLinkOfUnnamedFiles, {SystemCall::pread, EIO, 1}},
     io_code::kReadFault,
     true},
    {"CopyOfUnnamedFileWrite",
     {kNoLinkOfUnnamedFiles, {SystemCall::pwrite, ENOSPC, 2}},
     io_code::kShortWrite,
     true},
    {"CopyOfUnnamedFileSync",
     {kNoLinkOfUnnamedFiles, {SystemCall::fsync, EIO, 2}},
     io_code::kWriteFault,
     true},
    {"HardLink",
     {kNoUnnamedFiles, {SystemCall::link, EIO, 1}},
     io_code::kGeneralFailure},
    {"RenameWithoutReplacing",
     {kNoUnnamedFiles,
      kNoHardLinks,
      {SystemCall::renameWithoutReplacing, EIO, 1}},
     io_code::kGeneralFailure},
    // A directory that lets no name be removed: found out before the link.
    {"MoveBeforeTheLink",
     {kNoUnnamedFiles, {SystemCall::rename, EPERM, 1}},
     io_code::kAccessDenied},
    {"DirectoryForTheTurn",
     {kNoUnnamedFiles,
      kNoHardLinks,
      kNoRenameWithoutReplacing,
      {SystemCall::open, EACCES, 2}},
     io_code::kAccessDenied},
    {"TurnCannotBeTaken",
     {kNoUnnamedFiles,
      kNoHardLinks,
      kNoRenameWithoutReplacing,
      {SystemCall::flock, EIO, 1}},
     io_code::kGeneralFailure},
    {"LookAtTheName",
     {kNoUnnamedFiles,
      kNoHardLinks,
      kNoRenameWithoutReplacing,
      {SystemCall::lstat, EIO}},
     io_code::kGeneralFailure},
    {"RenameInTurn",
     {kNoUnnamedFiles,
      kNoHardLinks,
      kNoRenameWithoutReplacing,
      {SystemCall::rename, EIO, 2}},
     io_code::kGeneralFailure},
    // Refused as a lacking service is, where no way is left to try.
    {"RenameInTurnRefused",
     {kNoUnnamedFiles,
      kNoHardLinks,
      kNoRenameWithoutReplacing,
      {SystemCall::rename, EPERM, 2}},
     io_code::kAccessDenied},
};

class PublishFailureTest : public ::testing::TestWithParam<PublishFailure> {
 protected:
  ScopedTempDir dir_;
  int freeBefore_ = lowestFreeDescriptor();
  SystemCallFaults faults_;
};

TEST_P(PublishFailureTest, ReportsTheFailureAndLeavesNothingOnceDiscarded) {
  const PublishFailure& c = GetParam();
  if (c.needsUnnamedFiles && !hasUnnamedFiles(".")) {
    GTEST_SKIP() << (QUIPSTOW_LINUX_CALLS
                         ? "this file system has no unnamed files"
                         : "this build (QUIPSTOW_LINUX_CALLS=OFF) has no "
                           "unnamed files");
  }
  failAll(faults_, c.failures);
  PosixFileSystem files(faults_.calls());
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(files.createUnpublished(FileName("NEW.TAG")), handle),
      io_code::kOk);
  ASSERT_EQ(files.writeAt(handle, 0, std::string_view("filled")), io_code::kOk);
  EXPECT_EQ(files.publish(handle, FileName("NEW.TAG")), c.code);
  EXPECT_GT(faults_.failures(), 0) << "the chosen call was never made";
  if (c.code == io_code::kOk) {
    EXPECT_EQ(files.close(handle), io_code::kOk);
    EXPECT_EQ(readFileBytes("NEW.TAG"), "filled");
    EXPECT_EQ(directoryEntries("."), (std::set<std::string>{"NEW.TAG"}));
  } else {
    EXPECT_EQ(files.close(handle), io_code::kOk);
    EXPECT_EQ(directoryEntries("."), (std::set<std::string>{}));
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

INSTANTIATE_TEST_SUITE_P(Calls, PublishFailureTest,
                         ::testing::ValuesIn(kPublishFailures),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// Reports from a second process whether it can lock the file too.
std::string lockFromAnotherProcess(const std::string& path) {
  PosixFileSystem files;
  return runInChild(
             files,
             [&](Platform& platform) {
               int descriptor = ::open(path.c_str(), O_RDWR);
               bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
               platform.host.writeConsoleLine(locked ? "locked" : "locked out");
             })
      .console;
}

// What a run wrote reaches the disk: a file that existed with its own sync,
// a file created under its name with its directory's sync after it, so that
// the name stays too. A file system that keeps nothing to sync for a file
// answers EINVAL, and a directory this user may not read can't be opened to
// be synced: neither fails the run.
struct DurableCase {
  const char* name;
  bool created;
  std::vector<CallFailure> failures;
  IoCode code;
  std::vector<SystemCall> calls;
};

void PrintTo(const DurableCase& c, std::ostream* os) { *os << c.name; }

const DurableCase kDurableCases[] = {
    {"ExistingFile", false, {}, io_code::kOk, {SystemCall::fsync}},
    {"CreatedFile",
     true,
     {},
     io_code::kOk,
     {SystemCall::fsync, SystemCall::open, SystemCall::fsync,
      SystemCall::close}},
    {"NothingToSync",
     true,
     {{SystemCall::fsync, EINVAL}},
     io_code::kOk,
     {SystemCall::fsync, SystemCall::open, SystemCall::fsync,
      SystemCall::close}},
    {"FileSyncFails",
     true,
     {{SystemCall::fsync, EIO, 1}},
     io_code::kWriteFault,
     {SystemCall::fsync}},
    {"DirectorySyncFails",
     true,
     {{SystemCall::fsync, EIO, 2}},
     io_code::kWriteFault,
     {SystemCall::fsync, SystemCall::open, SystemCall::fsync,
      SystemCall::close}},
    {"UnreadableDirectory",
     true,
     {{SystemCall::open, EACCES, 2}},
     io_code::kOk,
     {SystemCall::fsync, SystemCall::open}},
};

class MakeDurableTest : public ::testing::TestWithParam<DurableCase> {
 protected:
  ScopedTempDir dir_;
  int freeBefore_ = lowestFreeDescriptor();
};

TEST_P(MakeDurableTest, SyncsTheFileAndTheDirectoryOfANewName) {
  const DurableCase& c = GetParam();
  if (!c.created) writeFileBytes("TEXT.TXT", "old\r\n");
  SystemCallFaults faults;
  failAll(faults, c.failures);
  PosixFileSystem files(faults.calls());
  FileHandle handle = kNoFile;
  ASSERT_EQ(c.created
                ? testing::takeHandle(
                      files.openForWriting(FileName("TEXT.TXT")), handle)
                : testing::takeHandle(
                      files.openExisting(FileName("TEXT.TXT"), Access::kAppend),
                      handle),
            io_code::kOk);
  ASSERT_EQ(files.write(handle, std::string_view("new\r\n")), io_code::kOk);
  auto first = static_cast<std::ptrdiff_t>(faults.log().size());
  EXPECT_EQ(files.makeDurable(handle), c.code);
  EXPECT_EQ(
      std::vector<SystemCall>(faults.log().begin() + first, faults.log().end()),
      c.calls);
  EXPECT_EQ(files.close(handle), io_code::kOk);
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore_);
}

INSTANTIATE_TEST_SUITE_P(Files, MakeDurableTest,
                         ::testing::ValuesIn(kDurableCases),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

TEST_F(PosixFileSystemTest, AnExclusiveLockKeepsOtherProcessesOut) {
  writeFileBytes("TAGS.TXT", "");
  FileHandle handle = kNoFile;
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("TAGS.TXT"), Access::kReadWrite),
                handle),
            io_code::kOk);
  ASSERT_EQ(files_.lock(handle, LockMode::kExclusive), io_code::kOk);
  EXPECT_EQ(lockFromAnotherProcess("TAGS.TXT"), "locked out\r\n");
  EXPECT_EQ(files_.close(handle), io_code::kOk);
  EXPECT_EQ(lockFromAnotherProcess("TAGS.TXT"), "locked\r\n");
}

// Readers share the lock that keeps a writer out. Each open of the file is a
// holder of its own, in this process too.
TEST_F(PosixFileSystemTest, ASharedLockLetsReadersInAndKeepsAWriterOut) {
  writeFileBytes("TAGS.TXT", "");
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("TAGS.TXT"), Access::kReadOnly), handle),
      io_code::kOk);
  ASSERT_EQ(files_.lock(handle, LockMode::kShared), io_code::kOk);
  int other = ::open("TAGS.TXT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
  ::close(other);
  EXPECT_EQ(files_.close(handle), io_code::kOk);
}

// What the probe answers, told from the file's status alone: it opens
// nothing, least of all for writing.
TEST_F(PosixFileSystemTest, TheProbeAnswersWithoutOpeningAnything) {
  writeFileBytes("FILE.TXT", "text");
  writeFileBytes("FIXED.TXT", "text");
  makeReadOnly("FIXED.TXT");
  ASSERT_EQ(::mkdir("DIR", 0777), 0);
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0);
  int socket = testing::boundSocket("SOCKET");
  ASSERT_GE(socket, 0);
  struct Case {
    const char* name;
    bool present;
  };
  const Case cases[] = {{"FILE.TXT", true},   {"file.txt", true},
                        {"FIXED.TXT", false}, {"DIR", false},
                        {"FIFO", true},       {"SOCKET", false},
                        {"MISSING", false},   {"/dev/null", true}};
  SystemCallFaults faults;
  PosixFileSystem files(faults.calls());
  for (const Case& c : cases) {
    EXPECT_EQ(files.mayOpenForReadWrite(FileName(c.name)), c.present) << c.name;
  }
  EXPECT_EQ(faults.countOf(SystemCall::open), 0);
  ::close(socket);
}

// A tag file is a disk file: a device, a pipe or a directory is refused
// before it is opened; a socket fails the open as ever. So is a text that
// is looked at before it is written, which a stream the caller handed over
// never is. A tag file is opened twice: for reading and writing, and for
// appending its records.
TEST_F(PosixFileSystemTest, AnOpenForReadingAndWritingTakesDiskFilesOnly) {
  writeFileBytes("FILE.TAG", "");
  ASSERT_EQ(::mkdir("DIR", 0777), 0);
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0);
  struct Case {
    const char* name;
    IoCode code;
    int opens;
  };
  const Case cases[] = {{"/dev/null", io_code::kNotDiskFile, 0},
                        {"/dev/zero", io_code::kNotDiskFile, 0},
                        {"FIFO", io_code::kNotDiskFile, 0},
                        {"DIR", io_code::kAccessDenied, 0},
                        {"FILE.TAG", io_code::kOk, 1}};
  for (Access access : {Access::kReadWrite, Access::kReadDiskFile}) {
    for (const Case& c : cases) {
      SystemCallFaults faults;
      PosixFileSystem files(faults.calls());
      FileHandle handle = kNoFile;
      EXPECT_EQ(testing::takeHandle(
                    files.openExisting(FileName(c.name), access), handle),
                c.code)
          << c.name;
      int appendingOpens =
          access == Access::kReadWrite && c.code == io_code::kOk ? 1 : 0;
      EXPECT_EQ(faults.countOf(SystemCall::open), c.opens + appendingOpens)
          << c.name;
      if (c.code == io_code::kOk) {
        EXPECT_EQ(files.close(handle), io_code::kOk);
      }
    }
  }
  SystemCallFaults faults;
  PosixFileSystem files(faults.calls());
  FileHandle handle = kNoFile;
  EXPECT_EQ(testing::takeHandle(files.openExisting(FileName("/dev/stdin"),
                                                   Access::kReadDiskFile),
                                handle),
            io_code::kNotDiskFile);
  EXPECT_EQ(faults.countOf(SystemCall::open), 0);
  EXPECT_EQ(faults.countOf(SystemCall::fcntl), 0);
}

// Under its names, a standard stream that the caller closed is missing,
// whatever the program put on its descriptor since; the others are there.
TEST_F(PosixFileSystemTest, AStreamTheCallerClosedIsMissingUnderItsNames) {
  PosixFileSystem files(hostSystemCalls(), ClosedStreams{false, true, false});
  FileHandle handle = kNoFile;
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(files.mayOpenForReadWrite(FileName(name)));
    EXPECT_EQ(testing::takeHandle(files.openForWriting(FileName(name)), handle),
              io_code::kFileNotFound);
    EXPECT_EQ(testing::takeHandle(
                  files.openExisting(FileName(name), Access::kAppend), handle),
              io_code::kFileNotFound);
    EXPECT_EQ(
        testing::takeHandle(
            files.openExisting(FileName(name), Access::kReadWrite), handle),
        io_code::kFileNotFound);
    EXPECT_EQ(
        testing::takeHandle(files.createUnpublished(FileName(name)), handle),
        io_code::kFileNotFound);
  }
  EXPECT_TRUE(files.mayOpenForReadWrite(FileName("/dev/stderr")));
  ASSERT_EQ(
      testing::takeHandle(
          files.openExisting(FileName("/dev/fd/2"), Access::kAppend), handle),
      io_code::kOk);
  EXPECT_EQ(files.close(handle), io_code::kOk);
}

TEST_F(PosixFileSystemTest,
       AnOpenTellsDevicesAndTheCallersStreamsFromDiskFiles) {
  writeFileBytes("DISK.TXT", "");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const std::string pipeName = "/dev/fd/" + std::to_string(pipeEnds[0]);
  struct Case {
    std::string name;
    Access access;
    FileKind kind;
  };
  for (const Case& c :
       {Case{"/dev/null", Access::kAppend, FileKind::kDevice},
        Case{"/dev/null", Access::kReadOnly, FileKind::kDevice},
        Case{".", Access::kReadOnly, FileKind::kDevice},
        Case{pipeName, Access::kReadOnly, FileKind::kCallerStream},
        Case{"DISK.TXT", Access::kReadOnly, FileKind::kDiskFile},
        Case{"DISK.TXT", Access::kAppend, FileKind::kDiskFile},
        Case{"DISK.TXT", Access::kReadWrite, FileKind::kDiskFile}}) {
    SCOPED_TRACE(c.name);
    OpenedFile opened = files_.openExisting(FileName(c.name), c.access);
    ASSERT_EQ(opened.code, io_code::kOk);
    EXPECT_EQ(opened.kind, c.kind);
    EXPECT_EQ(files_.close(opened.handle), io_code::kOk);
  }
  OpenedFile created = files_.openForWriting(FileName("NEW.TXT"));
  ASSERT_EQ(created.code, io_code::kOk);
  EXPECT_EQ(created.kind, FileKind::kDiskFile);
  EXPECT_EQ(files_.close(created.handle), io_code::kOk);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

// Each write to a disk file, a record or a block, is made with the ending
// signals held; a write to a device or a pipe, which may wait without end,
// is not, so that such a signal ends the wait at once.
TEST_F(PosixFileSystemTest, EndingSignalsAreHeldForDiskWritesAlone) {
  SystemCallFaults faults;
  PosixFileSystem files(faults.calls());
  FileHandle disk = kNoFile;
  FileHandle device = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(files.openForWriting(FileName("TEXT.TXT")), disk),
      io_code::kOk);
  ASSERT_EQ(
      testing::takeHandle(
          files.openExisting(FileName("/dev/null"), Access::kAppend), device),
      io_code::kOk);
  EXPECT_EQ(files.write(disk, std::string_view("block")), io_code::kOk);
  EXPECT_EQ(files.writeAt(disk, 5, std::string_view("record")), io_code::kOk);
  EXPECT_EQ(files.write(device, std::string_view("line")), io_code::kOk);
  EXPECT_EQ(files.close(disk), io_code::kOk);
  EXPECT_EQ(files.close(device), io_code::kOk);
  std::vector<bool> held;
  for (std::size_t call = 0; call < faults.log().size(); ++call) {
    SystemCall kind = faults.log()[call];
    if (kind == SystemCall::pwrite || kind == SystemCall::write) {
      held.push_back(faults.endingSignalsHeld()[call]);
    }
  }
  EXPECT_EQ(held, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(readFileBytes("TEXT.TXT"), "blockrecord");
}

// A break left before a lock that nobody holds is acted on after the run's
// work, as anywhere else; a lock that another run holds begins a wait,
// which the break ends at once.
TEST_F(PosixFileSystemTest, ABreakAtAFreeLockWaitsForTheRunsWork) {
  writeFileBytes("PX.TAG", "x");
  for (bool heldByAnother : {false, true}) {
    SCOPED_TRACE(heldByAnother ? "held by another" : "free");
    int other = ::open("PX.TAG", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (heldByAnother) {
      ASSERT_EQ(::flock(other, LOCK_EX), 0);
    }
    ChildOutcome outcome = runInChild(files_, [](Platform& platform) {
      PosixHost::takeOverSignals();
      FileHandle handle = kNoFile;
      testing::takeHandle(platform.fileSystem.openExisting(FileName("PX.TAG"),
                                                           Access::kReadWrite),
                          handle);
      std::raise(SIGINT);
      IoCode code = platform.fileSystem.lock(handle, LockMode::kExclusive);
      platform.host.writeConsoleLine("locked, " + textOf(code));
      platform.host.endProcess(0);
    });
    EXPECT_EQ(outcome.console,
              heldByAnother ? "^C\r\n" : "locked, code 0\r\n^C\r\n");
    EXPECT_EQ(outcome.exitStatus, 255);
    ::close(other);
  }
}

TEST_F(PosixFileSystemTest, AWholeReadThatEndsShortIsCode100) {
  writeFileBytes("SHORT.TAG", std::string(74, 'r'));
  FileHandle handle = kNoFile;
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("SHORT.TAG"), Access::kReadWrite),
                handle),
            io_code::kOk);
  std::string record(64, '\0');
  EXPECT_EQ(files_.readAt(handle, 0, record), io_code::kOk);
  EXPECT_EQ(files_.readAt(handle, 64, record), io_code::kShortRead);
  EXPECT_EQ(files_.readAt(handle, 128, record), io_code::kShortRead);
  EXPECT_EQ(files_.close(handle), io_code::kOk);
}

TEST_F(PosixFileSystemTest, AWriteOnAFullDeviceIsCode101) {
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("/dev/full"), Access::kAppend), handle),
      io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("line\r\n")),
            io_code::kShortWrite);
  EXPECT_EQ(files_.writeAt(handle, 0, std::string(64, 'w')),
            io_code::kShortWrite);
  EXPECT_EQ(files_.close(handle), io_code::kOk);
}

// Past the file-size limit a write fails with EFBIG instead of the signal
// that would end the process.
TEST_F(PosixFileSystemTest, AWritePastTheFileSizeLimitIsCode101) {
  ChildOutcome outcome = runInChild(files_, [](Platform& platform) {
    PosixHost::takeOverSignals();
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
    FileHandle handle = kNoFile;
    testing::takeHandle(platform.fileSystem.openForWriting(FileName("BIG.TXT")),
                        handle);
    IoCode sequential =
        platform.fileSystem.write(handle, std::string(150, 's'));
    FileHandle records = kNoFile;
    testing::takeHandle(platform.fileSystem.openExisting(FileName("BIG.TXT"),
                                                         Access::kReadWrite),
                        records);
    IoCode atOffset =
        platform.fileSystem.writeAt(records, 64, std::string(64, 'r'));
    platform.host.writeConsoleLine(textOf(sequential) + ", " +
                                   textOf(atOffset));
  });
  EXPECT_EQ(outcome.console, "code 101, code 101\r\n");
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(readFileBytes("BIG.TXT"),
            std::string(64, 's') + std::string(36, 'r'));
}

}  // namespace
}  // namespace quipstow
