#include "platform/windows/windows_file_system.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/directory_listing.h"
#include "support/file_results.h"
#include "support/scoped_temp_dir.h"
#include "support/windows_call_faults.h"

namespace quipstow {
namespace {

using testing::directoryEntries;
using testing::makeReadOnly;
using testing::pathExists;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::WindowsCallFaults;
using testing::writeFileBytes;

HANDLE nativeHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Whether a lock on every byte of the file can be had at once, exclusive or
// shared; it is given back at once.
bool canLockWholeFile(FileHandle handle, bool exclusive = true) {
  OVERLAPPED start = {};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (!LockFileEx(nativeHandle(handle), flags, 0, MAXDWORD, MAXDWORD, &start)) {
    return false;
  }
  UnlockFileEx(nativeHandle(handle), 0, MAXDWORD, MAXDWORD, &start);
  return true;
}

// A pipe server that never waits, so that the test can ask whether a client
// has connected without blocking.
class PipeServer {
 public:
  PipeServer()
      : name_("\\\\.\\pipe\\quipstow-test-" +
              std::to_string(GetCurrentProcessId())),
        pipe_(CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX,
                               PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                               nullptr)) {}
  ~PipeServer() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }
  // Whether a client has come since the pipe was made.
  bool clientCame() const {
    return !ConnectNamedPipe(pipe_, nullptr) &&
           GetLastError() != ERROR_PIPE_LISTENING;
  }

 private:
  std::string name_;
  HANDLE pipe_;
};

// What the file services asked of the system through their table: the
// access of every open, and where every write was to go.
struct CallRecord {
  static inline std::vector<DWORD> openAccess;
  static inline std::vector<const OVERLAPPED*> writeOffsets;
  static inline std::vector<std::uint64_t> writeOffsetValues;
  static inline std::vector<DWORD> moveFlags;
  static inline std::vector<HANDLE> flushed;

  static HANDLE WINAPI createFile(LPCSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags,
                                  HANDLE templateFile) {
    openAccess.push_back(access);
    return CreateFileA(name, access, share, security, disposition, flags,
                       templateFile);
  }
  static HANDLE WINAPI reOpenFile(HANDLE file, DWORD access, DWORD share,
                                  DWORD flags) {
    openAccess.push_back(access);
    return ReOpenFile(file, access, share, flags);
  }
  static BOOL WINAPI writeFile(HANDLE file, LPCVOID bytes, DWORD count,
                               LPDWORD put, LPOVERLAPPED at) {
    writeOffsets.push_back(at);
    writeOffsetValues.push_back(
        at == nullptr ? 0 : (std::uint64_t{at->OffsetHigh} << 32) | at->Offset);
    return WriteFile(file, bytes, count, put, at);
  }

  static BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
    moveFlags.push_back(flags);
    return MoveFileExW(from, to, flags);
  }
  static BOOL WINAPI flushFileBuffers(HANDLE file) {
    flushed.push_back(file);
    return FlushFileBuffers(file);
  }

  static WindowsCalls calls() {
    openAccess.clear();
    writeOffsets.clear();
    writeOffsetValues.clear();
    moveFlags.clear();
    flushed.clear();
    WindowsCalls recording = hostWindowsCalls();
    recording.createFile = createFile;
    recording.reOpenFile = reOpenFile;
    recording.writeFile = writeFile;
    recording.moveFileEx = moveFileEx;
    recording.flushFileBuffers = flushFileBuffers;
    return recording;
  }
};

constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA |
                               FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES |
                               FILE_WRITE_EA;

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  WindowsFileSystem files_;
  FileHandle handle_ = kNoFile;
};

TEST_F(WindowsFileSystemTest, ReportsMissingFilesAndDirectoriesApart) {
  EXPECT_EQ(testing::takeHandle(
                files_.openExisting(FileName("MISSING.TXT"), Access::kReadOnly),
                handle_),
            2);
  EXPECT_EQ(testing::takeHandle(files_.openExisting(FileName("NODIR\\X.TXT"),
                                                    Access::kReadWrite),
                                handle_),
            3);
  EXPECT_EQ(testing::takeHandle(files_.openForWriting(FileName("NODIR\\X.TXT")),
                                handle_),
            3);
  EXPECT_EQ(testing::takeHandle(
                files_.createUnpublished(FileName("NODIR\\X.TAG")), handle_),
            3);
}

TEST_F(WindowsFileSystemTest, ReadOnlyFilesAndDirectoriesRefuseWriting) {
  writeFileBytes("locked.txt", "kept\r\n");
  makeReadOnly("locked.txt");
  ASSERT_TRUE(CreateDirectoryA("folder", nullptr));
  for (const char* name : {"LOCKED.TXT", "FOLDER"}) {
    EXPECT_EQ(
        testing::takeHandle(
            files_.openExisting(FileName(name), Access::kReadWrite), handle_),
        5)
        << name;
    EXPECT_EQ(
        testing::takeHandle(
            files_.openExisting(FileName(name), Access::kAppend), handle_),
        5)
        << name;
    // Refused at once, or, where the system lets an administrator open it,
    // left to the open for adding to it, which refuses it.
    IoCode created =
        testing::takeHandle(files_.openForWriting(FileName(name)), handle_);
    EXPECT_TRUE(created == 5 || created == io_code::kFileExists)
        << name << ": " << created;
  }
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("LOCKED.TXT"), Access::kReadOnly),
                handle_),
            0);
  files_.close(handle_);
  EXPECT_EQ(readFileBytes("locked.txt"), "kept\r\n");
}

TEST_F(WindowsFileSystemTest, NamesIgnoreCase) {
  writeFileBytes("tags.txt", "a\r\n");
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("TAGS.TXT"), Access::kReadWrite),
                handle_),
            0);
  files_.close(handle_);
  EXPECT_TRUE(
      files_.sameExistingFile(FileName("TAGS.TXT"), FileName("tags.txt")));
}

TEST_F(WindowsFileSystemTest, AnOpenTellsDiskFilesFromDevicesAndPipes) {
  writeFileBytes("disk.txt", "");
  PipeServer server;
  ASSERT_TRUE(server.ready());
  struct Case {
    std::string name;
    Access access;
    FileKind kind;
  };
  for (const Case& c :
       {Case{"DISK.TXT", Access::kReadWrite, FileKind::kDiskFile},
        Case{"DISK.TXT", Access::kReadOnly, FileKind::kDiskFile},
        Case{"DISK.TXT", Access::kAppend, FileKind::kDiskFile},
        Case{"NUL", Access::kReadOnly, FileKind::kDevice},
        Case{"NUL", Access::kAppend, FileKind::kDevice},
        Case{server.name(), Access::kAppend, FileKind::kDevice}}) {
    SCOPED_TRACE(c.name);
    OpenedFile opened = files_.openExisting(FileName(c.name), c.access);
    ASSERT_EQ(opened.code, 0);
    EXPECT_EQ(opened.kind, c.kind);
    files_.close(opened.handle);
  }
  OpenedFile device = files_.openForWriting(FileName("NUL"));
  ASSERT_EQ(device.code, 0);
  EXPECT_EQ(device.kind, FileKind::kDevice);
  files_.close(device.handle);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{"disk.txt"});
}

// As the system takes them: in any case, with an extension or a directory
// part, present or not. Each is refused before an open for writing reaches
// it, so nothing is written to a device, and no file is created. A text
// looked at before it is written is refused so too.
TEST_F(WindowsFileSystemTest, TagFileOpenRefusesDevicesBeforeOpeningThem) {
  ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
  for (Access access : {Access::kReadWrite, Access::kReadDiskFile}) {
    for (const char* name :
         {"NUL", "nul.tag", "SUB\\Nul.Tag", "CON", "CONIN$", "PRN", "AUX.TXT",
          "COM1", "com9.tag", "LPT1", "\\\\.\\NUL"}) {
      handle_ = kNoFile;
      EXPECT_EQ(testing::takeHandle(files_.openExisting(FileName(name), access),
                                    handle_),
                io_code::kNotDiskFile)
          << name;
      EXPECT_EQ(handle_, kNoFile) << name;
    }
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"sub"});
    EXPECT_EQ(directoryEntries("sub"), std::set<std::string>{});

    // A pipe's server sees no client come, as an open would make one.
    PipeServer server;
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(
        testing::takeHandle(
            files_.openExisting(FileName(server.name()), access), handle_),
        io_code::kNotDiskFile);
    EXPECT_FALSE(server.clientCame());
  }
}

// Told from the name, the attributes and the access rights, so a file that
// another program holds open against writers still counts as present, and
// a pipe's server sees no client come.
TEST_F(WindowsFileSystemTest, ProbeAnswersWithoutOpeningForWriting) {
  writeFileBytes("text.txt", "a\r\n");
  writeFileBytes("locked.txt", "a\r\n");
  makeReadOnly("locked.txt");
  ASSERT_TRUE(CreateDirectoryA("folder", nullptr));
  struct ProbeCase {
    const char* name;
    bool present;
  };
  const ProbeCase cases[] = {
      {"TEXT.TXT", true},
      {".\\text.txt", true},
      {"MISSING.TXT", false},
      {"NODIR\\X.TXT", false},
      {"FOLDER", false},
      {"LOCKED.TXT", false},
      {"A<B.TXT", false},
      {"NUL", true},
      {"nul.txt", true},
      {"FOLDER\\NUL", true},
      {"PRN", false},
      {"COM9", false},
      // The console opens for reading or for writing, never for both.
      {"CON", false},
  };
  for (const ProbeCase& c : cases) {
    EXPECT_EQ(files_.mayOpenForReadWrite(FileName(c.name)), c.present)
        << c.name;
  }

  HANDLE held = CreateFileA("text.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files_.mayOpenForReadWrite(FileName("TEXT.TXT")));
  CloseHandle(held);

  std::string pipeName;
  {
    PipeServer server;
    ASSERT_TRUE(server.ready());
    pipeName = server.name();
    EXPECT_TRUE(files_.mayOpenForReadWrite(FileName(pipeName)));
    EXPECT_FALSE(server.clientCame());
  }
  EXPECT_FALSE(files_.mayOpenForReadWrite(FileName(pipeName)));
}

// Where the access list or the user's token can't be had or checked, the
// probe asks an open for reading instead, which answers for the file.
TEST_F(WindowsFileSystemTest, ProbeFallsBackToAnOpenForReading) {
  writeFileBytes("text.txt", "a\r\n");
  for (WindowsCall call :
       {WindowsCall::getFileSecurity, WindowsCall::openProcessToken,
        WindowsCall::duplicateToken, WindowsCall::accessCheck}) {
    std::string name(testing::nameOf(call));
    {
      WindowsCallFaults faults;
      faults.failEvery(call, ERROR_ACCESS_DENIED);
      WindowsFileSystem files(faults.calls());
      EXPECT_TRUE(files.mayOpenForReadWrite(FileName("TEXT.TXT"))) << name;
      EXPECT_GT(faults.failures(), 0) << name;
      EXPECT_GT(faults.countOf(WindowsCall::createFile), 0) << name;
    }
    WindowsCallFaults faults;
    faults.failEvery(call, ERROR_ACCESS_DENIED);
    faults.failEvery(WindowsCall::createFile, ERROR_SHARING_VIOLATION);
    WindowsFileSystem files(faults.calls());
    EXPECT_FALSE(files.mayOpenForReadWrite(FileName("TEXT.TXT"))) << name;
  }
}

// Neither the probe, of any file, nor the tag file's open of a device or a
// pipe asks the system for any write access.
TEST_F(WindowsFileSystemTest, NoOpenForWritingTellsOrRefusesADevice) {
  writeFileBytes("text.txt", "a\r\n");
  PipeServer server;
  ASSERT_TRUE(server.ready());
  WindowsFileSystem files(CallRecord::calls());
  for (const std::string& name :
       {std::string("TEXT.TXT"), std::string("MISSING.TXT"), std::string("NUL"),
        std::string("nul.tag"), std::string("CON"), std::string("CONIN$"),
        std::string("COM1"), std::string("PRN"), server.name()}) {
    files.mayOpenForReadWrite(FileName(name));
    if (name == "TEXT.TXT" || name == "MISSING.TXT") continue;
    EXPECT_EQ(
        testing::takeHandle(
            files.openExisting(FileName(name), Access::kReadWrite), handle_),
        io_code::kNotDiskFile)
        << name;
  }
  for (DWORD access : CallRecord::openAccess) {
    EXPECT_EQ(access & kWriteAccess, 0u) << std::hex << access;
  }
  EXPECT_FALSE(server.clientCame());
}

// Every sequential write of a disk file opened for appending or for writing
// asks for the file's end, the offset that appends as an open for appending
// alone does; one opened for reading writes where its position is.
TEST_F(WindowsFileSystemTest,
       EverySequentialWriteOfAnAppendingFileAsksForTheEnd) {
  writeFileBytes("log.txt", "old\r\n");
  WindowsFileSystem files(CallRecord::calls());
  ASSERT_EQ(
      testing::takeHandle(
          files.openExisting(FileName("LOG.TXT"), Access::kAppend), handle_),
      0);
  EXPECT_EQ(files.write(handle_, std::string_view("a")), 0);
  EXPECT_EQ(files.write(handle_, std::string_view("b")), 0);
  files.close(handle_);
  ASSERT_EQ(
      testing::takeHandle(files.openForWriting(FileName("NEW.TXT")), handle_),
      0);
  EXPECT_EQ(files.write(handle_, std::string_view("c")), 0);
  files.close(handle_);
  ASSERT_EQ(
      testing::takeHandle(
          files.openExisting(FileName("LOG.TXT"), Access::kReadOnly), handle_),
      0);
  EXPECT_NE(files.write(handle_, std::string_view("d")), 0);
  files.close(handle_);
  ASSERT_EQ(CallRecord::writeOffsets.size(), 4u);
  for (std::size_t write = 0; write < 3; ++write) {
    ASSERT_NE(CallRecord::writeOffsets[write], nullptr) << write;
    EXPECT_EQ(CallRecord::writeOffsetValues[write], ~std::uint64_t{0}) << write;
  }
  EXPECT_EQ(CallRecord::writeOffsets[3], nullptr);
  EXPECT_EQ(readFileBytes("log.txt"), "old\r\nab");
  EXPECT_EQ(readFileBytes("new.txt"), "c");
}

// An existing file is never taken for a new one; opened for adding to it,
// it is written at its start and nothing is cut.
TEST_F(WindowsFileSystemTest, OpeningForWritingLeavesAnExistingFileAlone) {
  writeFileBytes("out.txt", "0123456789");
  EXPECT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("OUT.TXT")), handle_),
      io_code::kFileExists);
  EXPECT_EQ(readFileBytes("out.txt"), "0123456789");
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("OUT.TXT"), Access::kAppend), handle_),
      0);
  EXPECT_EQ(files_.write(handle_, std::string_view("ab")), 0);
  files_.close(handle_);
  EXPECT_EQ(readFileBytes("out.txt"), "0123456789ab");
}

TEST_F(WindowsFileSystemTest, TransfersAtAnOffsetKeepTheSequentialPosition) {
  writeFileBytes("data.bin", "0123456789");
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("DATA.BIN"), Access::kReadWrite),
                handle_),
            0);
  char first[2];
  std::size_t firstCount = 0;
  ASSERT_EQ(testing::takeValue(files_.read(handle_, first), firstCount), 0);
  ASSERT_EQ(firstCount, 2u);
  char record[3];
  EXPECT_EQ(files_.readAt(handle_, 6, record), 0);
  EXPECT_EQ(std::string(record, 3), "678");
  EXPECT_EQ(files_.writeAt(handle_, 0, std::string_view("xy")), 0);
  EXPECT_EQ(files_.truncate(handle_, 8), 0);
  std::size_t count = 0;
  char rest[16];
  EXPECT_EQ(testing::takeValue(files_.read(handle_, rest), count), 0);
  EXPECT_EQ(std::string(rest, count), "234567");
  EXPECT_EQ(files_.readAt(handle_, 6, record), io_code::kShortRead);
  std::uint64_t bytes = 0;
  EXPECT_EQ(testing::takeValue(files_.size(handle_), bytes), 0);
  EXPECT_EQ(bytes, 8u);
  files_.close(handle_);
  EXPECT_EQ(readFileBytes("data.bin"), "xy234567");
}

TEST_F(WindowsFileSystemTest, PublishNamesTheFileOnlyWhenTheNameIsFree) {
  ASSERT_EQ(testing::takeHandle(files_.createUnpublished(FileName("NEW.TAG")),
                                handle_),
            0);
  EXPECT_EQ(files_.writeAt(handle_, 0, std::string_view("header")), 0);
  EXPECT_FALSE(pathExists("NEW.TAG"));
  EXPECT_EQ(files_.publish(handle_, FileName("NEW.TAG")), 0);
  EXPECT_EQ(files_.close(handle_), 0);
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("NEW.TAG"), Access::kReadWrite),
                handle_),
            0);
  EXPECT_EQ(files_.writeAt(handle_, 6, std::string_view("+")), 0);
  files_.close(handle_);
  EXPECT_EQ(readFileBytes("NEW.TAG"), "header+");
  EXPECT_EQ(directoryEntries(), std::set<std::string>{"NEW.TAG"});

  writeFileBytes("taken.tag", "theirs");
  ASSERT_EQ(testing::takeHandle(files_.createUnpublished(FileName("TAKEN.TAG")),
                                handle_),
            0);
  EXPECT_EQ(files_.writeAt(handle_, 0, std::string_view("ours")), 0);
  EXPECT_EQ(files_.publish(handle_, FileName("TAKEN.TAG")),
            io_code::kFileExists);
  EXPECT_EQ(files_.close(handle_), 0);
  EXPECT_EQ(readFileBytes("taken.tag"), "theirs");
  EXPECT_EQ(directoryEntries().size(), 2u) << "the unpublished file is left";
}

// A new tag file's content is flushed before it is named, and the rename
// that names it answers only once the name is on the disk, the one way a
// program has to put a directory's change there; a file that a run wrote is
// flushed through its own handle at the end.
TEST_F(WindowsFileSystemTest, ANewNameIsWrittenThroughAndAWrittenFileFlushed) {
  WindowsFileSystem files(CallRecord::calls());
  ASSERT_EQ(testing::takeHandle(files.createUnpublished(FileName("NEW.TAG")),
                                handle_),
            0);
  HANDLE unpublished = reinterpret_cast<HANDLE>(handle_);
  EXPECT_EQ(files.writeAt(handle_, 0, std::string_view("header")), 0);
  EXPECT_EQ(files.publish(handle_, FileName("NEW.TAG")), 0);
  EXPECT_EQ(files.close(handle_), 0);
  EXPECT_EQ(CallRecord::moveFlags, std::vector<DWORD>{MOVEFILE_WRITE_THROUGH});
  ASSERT_EQ(
      testing::takeHandle(
          files.openExisting(FileName("NEW.TAG"), Access::kReadWrite), handle_),
      0);
  EXPECT_EQ(files.writeAt(handle_, 6, std::string_view("+")), 0);
  EXPECT_EQ(files.makeDurable(handle_), 0);
  EXPECT_EQ(
      CallRecord::flushed,
      (std::vector<HANDLE>{unpublished, reinterpret_cast<HANDLE>(handle_)}));
  EXPECT_EQ(files.close(handle_), 0);
  EXPECT_EQ(readFileBytes("NEW.TAG"), "header+");
}

TEST_F(WindowsFileSystemTest, UnpublishedFilesGoIntoTheNamesDirectory) {
  ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
  ASSERT_EQ(testing::takeHandle(
                files_.createUnpublished(FileName("SUB\\NEW.TAG")), handle_),
            0);
  EXPECT_EQ(files_.publish(handle_, FileName("SUB\\NEW.TAG")), 0);
  files_.close(handle_);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{"sub"});
  EXPECT_TRUE(pathExists("sub\\NEW.TAG"));
}

// A call of the naming that fails: what publish reports, and that nothing of
// the new file stays once it is discarded, least of all a file under the
// name.
struct PublishFailure {
  const char* name;
  WindowsCall call;
  DWORD error;
  IoCode code;
};

void PrintTo(const PublishFailure& c, std::ostream* os) { *os << c.name; }

const PublishFailure kPublishFailures[] = {
    {"FlushBeforeNaming", WindowsCall::flushFileBuffers, ERROR_WRITE_FAULT,
     io_code::kWriteFault},
    {"FlushOnAFullDisk", WindowsCall::flushFileBuffers, ERROR_DISK_FULL,
     io_code::kShortWrite},
    {"Rename", WindowsCall::moveFileEx, ERROR_GEN_FAILURE,
     io_code::kGeneralFailure},
    {"RenameRefused", WindowsCall::moveFileEx, ERROR_ACCESS_DENIED,
     io_code::kAccessDenied},
};

class PublishFailureTest : public ::testing::TestWithParam<PublishFailure> {
 protected:
  ScopedTempDir dir_;
  WindowsCallFaults faults_;
};

TEST_P(PublishFailureTest, ReportsTheFailureAndLeavesNothingOnceDiscarded) {
  const PublishFailure& c = GetParam();
  faults_.failCall(c.call, 1, c.error);
  WindowsFileSystem files(faults_.calls());
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(files.createUnpublished(FileName("NEW.TAG")), handle),
      io_code::kOk);
  ASSERT_EQ(files.writeAt(handle, 0, std::string_view("filled")), io_code::kOk);
  EXPECT_EQ(files.publish(handle, FileName("NEW.TAG")), c.code);
  EXPECT_EQ(faults_.failures(), 1) << "the chosen call was never made";
  EXPECT_EQ(files.close(handle), io_code::kOk);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Calls, PublishFailureTest,
                         ::testing::ValuesIn(kPublishFailures),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// The lock makes other runs wait but leaves the file readable by everyone.
TEST_F(WindowsFileSystemTest, LockKeepsOtherLockersOutButNotReaders) {
  writeFileBytes("px.tag", "record");
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("PX.TAG"), Access::kReadWrite), handle_),
      0);
  ASSERT_EQ(files_.lock(handle_, LockMode::kExclusive), 0);

  FileHandle other = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("PX.TAG"), Access::kReadWrite), other),
      0);
  char bytes[6];
  EXPECT_EQ(files_.readAt(other, 0, bytes), 0);
  EXPECT_FALSE(canLockWholeFile(other));
  files_.close(handle_);
  EXPECT_TRUE(canLockWholeFile(other));
  files_.close(other);
}

// Readers share the lock and keep a writer out; a writer keeps readers out.
TEST_F(WindowsFileSystemTest, SharedLockKeepsOutWritersButNotReaders) {
  writeFileBytes("text.txt", "line\r\n");
  FileHandle other = kNoFile;
  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("TEXT.TXT"), Access::kReadOnly),
                handle_),
            0);
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("TEXT.TXT"), Access::kReadOnly), other),
      0);
  ASSERT_EQ(files_.lock(handle_, LockMode::kShared), 0);
  EXPECT_TRUE(canLockWholeFile(other, false));
  EXPECT_FALSE(canLockWholeFile(other, true));
  char bytes[4];
  EXPECT_EQ(files_.readAt(other, 0, bytes), 0);
  files_.close(handle_);

  ASSERT_EQ(testing::takeHandle(
                files_.openExisting(FileName("TEXT.TXT"), Access::kReadOnly),
                handle_),
            0);
  ASSERT_EQ(files_.lock(handle_, LockMode::kExclusive), 0);
  EXPECT_FALSE(canLockWholeFile(other, false));
  files_.close(handle_);
  EXPECT_TRUE(canLockWholeFile(other, false));
  files_.close(other);
}

// The sequential writes of a file opened for appending go to the end, past
// what another program added in between; transfers at an offset stay where
// they are.
TEST_F(WindowsFileSystemTest, AnAppendingFileIsWrittenAtItsCurrentEnd) {
  writeFileBytes("log.txt", "0123456789");
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("LOG.TXT"), Access::kAppend), handle_),
      0);
  EXPECT_EQ(files_.write(handle_, std::string_view("ab")), 0);
  FileHandle other = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("LOG.TXT"), Access::kAppend), other),
      0);
  EXPECT_EQ(files_.writeAt(other, 12, std::string_view("XY")), 0);
  files_.close(other);
  EXPECT_EQ(files_.write(handle_, std::string_view("cd")), 0);
  EXPECT_EQ(files_.writeAt(handle_, 0, std::string_view("-")), 0);
  files_.close(handle_);
  EXPECT_EQ(readFileBytes("log.txt"), "-123456789abXYcd");
}

TEST_F(WindowsFileSystemTest, SameExistingFileComparesTheFilesNotTheNames) {
  writeFileBytes("a.txt", "a");
  writeFileBytes("b.txt", "a");
  ASSERT_TRUE(CreateHardLinkA("c.txt", "a.txt", nullptr));
  EXPECT_TRUE(files_.sameExistingFile(FileName("A.TXT"), FileName(".\\a.txt")));
  EXPECT_TRUE(files_.sameExistingFile(FileName("A.TXT"), FileName("C.TXT")));
  EXPECT_FALSE(files_.sameExistingFile(FileName("A.TXT"), FileName("B.TXT")));
  EXPECT_FALSE(
      files_.sameExistingFile(FileName("A.TXT"), FileName("MISSING.TXT")));

  // A pipe is told by its name: its server sees no client come.
  PipeServer server;
  ASSERT_TRUE(server.ready());
  EXPECT_FALSE(
      files_.sameExistingFile(FileName(server.name()), FileName("A.TXT")));
  EXPECT_FALSE(
      files_.sameExistingFile(FileName("A.TXT"), FileName(server.name())));
  EXPECT_FALSE(server.clientCame());
}

}  // namespace
}  // namespace quipstow
