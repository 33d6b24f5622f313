#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/posix/posix_host.h"
#include "support/child_run.h"
#include "support/descriptors.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::lowestFreeDescriptor;
using testing::makeReadOnly;
using testing::pathExists;
using testing::readFileBytes;
using testing::runInChild;
using testing::ScopedTempDir;
using testing::writeFileBytes;

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
    ASSERT_EQ(files_.openForWriting(name, handle), io_code::kOk);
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
  const std::string tooLong(300, 'N');
  enum class Call { kRead, kReadWrite, kWriting, kUnpublished };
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
      {Call::kRead, tooLong, 3},
      {Call::kReadWrite, "DIR", 5},
      {Call::kWriting, "NODIR/NEW.TXT", 3},
      {Call::kWriting, "DIR", 5},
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
        code = files_.openExisting(c.name, Access::kReadOnly, handle);
        break;
      case Call::kReadWrite:
        code = files_.openExisting(c.name, Access::kReadWrite, handle);
        break;
      case Call::kWriting:
        code = files_.openForWriting(c.name, handle);
        break;
      case Call::kUnpublished:
        code = files_.createUnpublished(c.name, handle);
        break;
    }
    EXPECT_EQ(textOf(code), textOf(c.code));
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
  EXPECT_EQ(entriesOf("."),
            (std::vector<std::string>{"DIR", "FILE.TXT", "LOOP"}));
}

TEST_F(PosixFileSystemTest, FindsFilesIgnoringCaseAndCreatesTheGivenName) {
  writeFileBytes("tags.txt", "abcdef");
  ASSERT_EQ(::mkdir("sub", 0777), 0);

  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.openExisting("TAGS.TXT", Access::kReadOnly, handle),
            io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  writeThrough("TAGS.TXT", "XY");  // writes at the start, cuts nothing
  writeThrough("SUB/NEW.TXT", "new");

  EXPECT_EQ(readFileBytes("tags.txt"), "XYcdef");
  EXPECT_EQ(readFileBytes("sub/NEW.TXT"), "new");
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"sub", "tags.txt"}));
}

// A file without its owner-write bit is read-only for root as well.
TEST_F(PosixFileSystemTest, RefusesToWriteAFileWhoseOwnerWriteBitIsClear) {
  const int freeBefore = lowestFreeDescriptor();
  for (mode_t mode : std::initializer_list<mode_t>{0444, 0466, 0555}) {
    SCOPED_TRACE(mode);
    writeFileBytes("RO.TXT", "keep");
    ASSERT_EQ(::chmod("RO.TXT", mode), 0);

    FileHandle handle = kNoFile;
    EXPECT_EQ(files_.openExisting("RO.TXT", Access::kReadWrite, handle),
              io_code::kAccessDenied);
    EXPECT_EQ(files_.openForWriting("RO.TXT", handle), io_code::kAccessDenied);
    EXPECT_EQ(handle, kNoFile);
    EXPECT_EQ(readFileBytes("RO.TXT"), "keep");

    ASSERT_EQ(files_.openExisting("RO.TXT", Access::kReadOnly, handle),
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

TEST_F(PosixFileSystemTest, CreatesFilesWithMode0666LessTheUmask) {
  for (mode_t mask : std::initializer_list<mode_t>{000, 022, 027, 077}) {
    SCOPED_TRACE(mask);
    UmaskScope scope(mask);
    writeThrough("WRITTEN.TXT", "");

    FileHandle handle = kNoFile;
    bool nameTaken = true;
    ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
    ASSERT_EQ(files_.publish(handle, "NEW.TAG", nameTaken), io_code::kOk);
    EXPECT_EQ(files_.close(handle), io_code::kOk);

    EXPECT_EQ(permissionsOf("WRITTEN.TXT"), 0666 & ~mask);
    EXPECT_EQ(permissionsOf("NEW.TAG"), 0666 & ~mask);
    ASSERT_EQ(::unlink("WRITTEN.TXT"), 0);
    ASSERT_EQ(::unlink("NEW.TAG"), 0);
  }
}

// The new file is open for reading and writing whatever mode the umask
// leaves it, so it is filled and published like any other.
TEST_F(PosixFileSystemTest, CreatesAnUnpublishedFileUnderAnyUmask) {
  UmaskScope scope(0277);
  FileHandle handle = kNoFile;
  bool nameTaken = true;
  ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("filled")), io_code::kOk);
  ASSERT_EQ(files_.publish(handle, "NEW.TAG", nameTaken), io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  EXPECT_EQ(entriesOf("."), std::vector<std::string>{"NEW.TAG"});
  EXPECT_EQ(readFileBytes("NEW.TAG"), "filled");
  EXPECT_EQ(permissionsOf("NEW.TAG"), 0400u);
}

TEST_F(PosixFileSystemTest, PublishGivesAFilledFileItsNameAndLeavesNoTrace) {
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.createUnpublished("SUB/NEW.TAG", handle), io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("filled")), io_code::kOk);
  EXPECT_FALSE(pathExists("sub/NEW.TAG"));

  bool nameTaken = true;
  ASSERT_EQ(files_.publish(handle, "SUB/NEW.TAG", nameTaken), io_code::kOk);
  EXPECT_FALSE(nameTaken);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  EXPECT_EQ(readFileBytes("sub/NEW.TAG"), "filled");
  EXPECT_EQ(entriesOf("sub"), std::vector<std::string>{"NEW.TAG"});
}

TEST_F(PosixFileSystemTest, PublishLeavesAFileThatTookTheNameFirst) {
  writeFileBytes("new.tag", "first");
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("second")), io_code::kOk);

  bool nameTaken = false;
  ASSERT_EQ(files_.publish(handle, "NEW.TAG", nameTaken), io_code::kOk);
  EXPECT_TRUE(nameTaken);
  EXPECT_EQ(files_.discardUnpublished(handle), io_code::kOk);

  EXPECT_EQ(readFileBytes("new.tag"), "first");
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{"new.tag"});
}

TEST_F(PosixFileSystemTest, DiscardRemovesAnUnpublishedFile) {
  const int freeBefore = lowestFreeDescriptor();
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
  EXPECT_EQ(files_.discardUnpublished(handle), io_code::kOk);
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{});
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
}

// The temporary names are made from the process id, the time and a count;
// a name that is taken is passed over, and the file there left alone.
TEST_F(PosixFileSystemTest, CreateUnpublishedPassesOverTakenTemporaryNames) {
  const long now = static_cast<long>(std::time(nullptr));
  std::vector<std::string> decoys;
  for (long second : {now, now + 1}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      decoys.push_back(".quipstow-" + std::to_string(::getpid()) + "-" +
                       std::to_string(second) + "-" + std::to_string(attempt));
      writeFileBytes(decoys.back(), "decoy");
    }
  }
  FileHandle handle = kNoFile;
  bool nameTaken = true;
  ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
  EXPECT_EQ(files_.write(handle, std::string_view("mine")), io_code::kOk);
  ASSERT_EQ(files_.publish(handle, "NEW.TAG", nameTaken), io_code::kOk);
  EXPECT_EQ(files_.close(handle), io_code::kOk);

  EXPECT_EQ(readFileBytes("NEW.TAG"), "mine");
  for (const std::string& decoy : decoys) {
    EXPECT_EQ(readFileBytes(decoy), "decoy") << decoy;
  }
  EXPECT_EQ(entriesOf(".").size(), decoys.size() + 1);
}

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

TEST_F(PosixFileSystemTest, AnExclusiveLockKeepsOtherProcessesOut) {
  writeFileBytes("TAGS.TXT", "");
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.openExisting("TAGS.TXT", Access::kReadWrite, handle),
            io_code::kOk);
  ASSERT_EQ(files_.lockExclusive(handle), io_code::kOk);
  EXPECT_EQ(lockFromAnotherProcess("TAGS.TXT"), "locked out\r\n");
  EXPECT_EQ(files_.close(handle), io_code::kOk);
  EXPECT_EQ(lockFromAnotherProcess("TAGS.TXT"), "locked\r\n");
}

TEST_F(PosixFileSystemTest, AnUnpublishedFileIsLockedUntilClosed) {
  FileHandle handle = kNoFile;
  bool nameTaken = true;
  ASSERT_EQ(files_.createUnpublished("NEW.TAG", handle), io_code::kOk);
  ASSERT_EQ(files_.publish(handle, "NEW.TAG", nameTaken), io_code::kOk);
  EXPECT_EQ(lockFromAnotherProcess("NEW.TAG"), "locked out\r\n");
  EXPECT_EQ(files_.close(handle), io_code::kOk);
}

TEST_F(PosixFileSystemTest, TellsCharacterDevicesFromDiskFiles) {
  writeFileBytes("DISK.TXT", "");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  struct Case {
    const char* what;
    FileHandle handle;
    bool isDevice;
  };
  FileHandle null = kNoFile;
  FileHandle disk = kNoFile;
  ASSERT_EQ(files_.openExisting("/dev/null", Access::kReadWrite, null),
            io_code::kOk);
  ASSERT_EQ(files_.openExisting("DISK.TXT", Access::kReadOnly, disk),
            io_code::kOk);
  for (const Case& c :
       {Case{"/dev/null", null, true}, Case{"pipe", pipeEnds[0], true},
        Case{"disk file", disk, false}}) {
    bool isDevice = !c.isDevice;
    EXPECT_EQ(files_.isCharacterDevice(c.handle, isDevice), io_code::kOk);
    EXPECT_EQ(isDevice, c.isDevice) << c.what;
  }
  for (FileHandle handle :
       {null, disk, FileHandle{pipeEnds[0]}, FileHandle{pipeEnds[1]}}) {
    files_.close(handle);
  }
}

TEST_F(PosixFileSystemTest, AWholeReadThatEndsShortIsCode100) {
  writeFileBytes("SHORT.TAG", std::string(74, 'r'));
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.openExisting("SHORT.TAG", Access::kReadWrite, handle),
            io_code::kOk);
  std::string record(64, '\0');
  EXPECT_EQ(files_.readAt(handle, 0, record), io_code::kOk);
  EXPECT_EQ(files_.readAt(handle, 64, record), io_code::kShortRead);
  EXPECT_EQ(files_.readAt(handle, 128, record), io_code::kShortRead);
  EXPECT_EQ(files_.close(handle), io_code::kOk);
}

TEST_F(PosixFileSystemTest, AWriteOnAFullDeviceIsCode101) {
  FileHandle handle = kNoFile;
  ASSERT_EQ(files_.openExisting("/dev/full", Access::kReadWrite, handle),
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
    platform.fileSystem.openForWriting("BIG.TXT", handle);
    IoCode sequential =
        platform.fileSystem.write(handle, std::string(150, 's'));
    IoCode atOffset =
        platform.fileSystem.writeAt(handle, 64, std::string(64, 'r'));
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
