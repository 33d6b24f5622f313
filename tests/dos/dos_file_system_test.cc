// The DOS file services on this host, over a DOS held in memory: what they
// ask of DOS, and how each failure of DOS reaches the program.

#include "platform/dos/dos_file_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dos_in_memory.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/file_results.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::DosError;
using testing::DosInMemory;

// dos_ must stay declared before files_: files_ is built from the call table that dos_ fills in
// its constructor, and members are built in the order of their declaration. Each test gets a DOS
// of its own, since only one DosInMemory may live at a time.
class DosFileSystemTest : public ::testing::Test {
 protected:
  DosInMemory dos_;
  DosFileSystem files_{dos_.calls()};
  FileHandle handle_ = kNoFile;
};

TEST_F(DosFileSystemTest, PublishNamesTheFileOnlyWhenTheNameIsFree) {
  ASSERT_EQ(testing::takeHandle(files_.createUnpublished(FileName("NEW.TAG")),
                                handle_),
            io_code::kOk);
  ASSERT_EQ(files_.writeAt(handle_, 0, std::string_view("filled")),
            io_code::kOk);
  // DosInMemory raises names to capitals, so new.tag ends up as the entry NEW.TAG that the checks
  // below look for.
  EXPECT_EQ(files_.publish(handle_, FileName("new.tag")), io_code::kOk);
  EXPECT_EQ(files_.close(handle_), io_code::kOk);
  EXPECT_EQ(dos_.names(), std::set<std::string>{"NEW.TAG"});
  EXPECT_EQ(dos_.fileBytes("NEW.TAG"), "filled");

  dos_.putFile("TAKEN.TAG", "theirs");
  ASSERT_EQ(testing::takeHandle(files_.createUnpublished(FileName("TAKEN.TAG")),
                                handle_),
            io_code::kOk);
  // DOS answers a rename onto a taken name with error 5, access denied, but publish has to report
  // kFileExists. The clash shows only here: createUnpublished has just succeeded with the same
  // name.
  EXPECT_EQ(files_.publish(handle_, FileName("TAKEN.TAG")),
            io_code::kFileExists);
  EXPECT_EQ(files_.close(handle_), io_code::kOk);
  EXPECT_EQ(dos_.names(), (std::set<std::string>{"NEW.TAG", "TAKEN.TAG"}));
  EXPECT_EQ(dos_.fileBytes("TAKEN.TAG"), "theirs");
  EXPECT_EQ(dos_.openHandles(), 0);
}

TEST_F(DosFileSystemTest, UnpublishedFilesGoIntoTheNamesDirectory) {
  dos_.makeDirectory("SUB");
  ASSERT_EQ(testing::takeHandle(
                files_.createUnpublished(FileName("SUB\\NEW.TAG")), handle_),
            io_code::kOk);
  EXPECT_EQ(dos_.names().size(), 2u);
  EXPECT_EQ(files_.publish(handle_, FileName("SUB\\NEW.TAG")), io_code::kOk);
  files_.close(handle_);
  EXPECT_EQ(dos_.names(), (std::set<std::string>{"SUB", "SUB\\NEW.TAG"}));
  // A missing directory shows as soon as the unpublished file is created, not at publish: the new
  // file goes into NODIR, whose absence DOS reports as error 3.
  EXPECT_EQ(testing::takeHandle(
                files_.createUnpublished(FileName("NODIR\\X.TAG")), handle_),
            io_code::kPathNotFound);
}

// DOS refuses a read-only file and a directory every open for writing; a
// network redirector that lets the read-only file through is held to it.
TEST_F(DosFileSystemTest, ReadOnlyFilesAndDirectoriesRefuseWriting) {
  dos_.putFile("RO.TAG", "kept", true);
  dos_.makeDirectory("DIR");
  EXPECT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("RO.TAG"), Access::kReadWrite), handle_),
      io_code::kAccessDenied);
  EXPECT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("RO.TAG"), Access::kAppend), handle_),
      io_code::kAccessDenied);
  EXPECT_EQ(dos_.countOf(DosCall::openFile), 0)
      << "the attributes refuse it before DOS is asked";
  EXPECT_FALSE(files_.mayOpenForReadWrite(FileName("RO.TAG")));
  EXPECT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("DIR"), Access::kReadWrite), handle_),
      io_code::kAccessDenied);
  // DOS refuses to create a file under a directory's name with error 5, but under an existing
  // file's name with error 80, read-only or not, so the two names give different codes.
  EXPECT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("DIR")), handle_),
      io_code::kAccessDenied);
  EXPECT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("RO.TAG")), handle_),
      io_code::kFileExists);
  // Reading is the one access that the read-only attribute leaves open. This open does reach DOS,
  // so it has to follow the count of zero above.
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("RO.TAG"), Access::kReadOnly), handle_),
      io_code::kOk);
  files_.close(handle_);
  EXPECT_EQ(dos_.fileBytes("RO.TAG"), "kept");
  EXPECT_EQ(dos_.openHandles(), 0);
}

// On a full disk DOS writes what fits and reports the count.
TEST_F(DosFileSystemTest, AFullDiskIsAShortWrite) {
  dos_.setFreeSpace(4);
  ASSERT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("OUT.TXT")), handle_),
      io_code::kOk);
  // Four of the seven bytes fit. DOS itself answers with success and the count 4, so the shortfall
  // shows only when the counts are compared.
  EXPECT_EQ(files_.write(handle_, std::string_view("lines\r\n")),
            io_code::kShortWrite);
  EXPECT_EQ(dos_.fileBytes("OUT.TXT"), "line");
  dos_.putFile("TAGS.TAG", std::string(64, 'h'));
  FileHandle tag = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("TAGS.TAG"), Access::kReadWrite), tag),
      io_code::kOk);
  // The disk has no byte left, and putFile doesn't draw on the free space. Writing at 64, the end
  // of the file, thus moves 0 bytes, which must count as a short write as well.
  EXPECT_EQ(files_.writeAt(tag, 64, std::string(64, 'r')),
            io_code::kShortWrite);
  files_.close(tag);
  files_.close(handle_);
}

// A failing device fails the call with error 83 once the critical-error
// handler answers Fail; the code is the device's failure.
TEST_F(DosFileSystemTest, AFailingDeviceGivesItsOwnCode) {
  dos_.putFile("IN.TXT", "text");
  ASSERT_EQ(
      testing::takeHandle(
          files_.openExisting(FileName("IN.TXT"), Access::kReadOnly), handle_),
      io_code::kOk);
  dos_.failCall(DosCall::readFile, 1,
                testing::deviceFailure(testing::kDosReadFault));
  char bytes[8];
  std::size_t count = 0;
  EXPECT_EQ(testing::takeValue(files_.read(handle_, bytes), count),
            io_code::kReadFault);
  files_.close(handle_);
  dos_.failCall(DosCall::createNewFile, 1,
                testing::deviceFailure(testing::kDosWriteProtected));
  EXPECT_EQ(
      testing::takeHandle(files_.openForWriting(FileName("OUT.TXT")), handle_),
      io_code::kWriteProtected);
  dos_.failCall(DosCall::openFile, 1,
                testing::deviceFailure(testing::kDosWriteFault));
  // The probe answers true so that the open that follows it can report the device's own code;
  // false would pass for a file that can't be written.
  EXPECT_TRUE(files_.mayOpenForReadWrite(FileName("IN.TXT")))
      << "a failing device tells nothing of the file";
  EXPECT_EQ(dos_.openHandles(), 0);
}

// A call of the naming that fails: what publish reports, and that nothing of
// the new file stays once it is discarded, least of all a file under the
// name.
struct DosPublishFailure {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and must differ from row to row.
  const char* name;
  DosCall call;
  DosError error;
  IoCode code;
};

// GoogleTest finds this by the argument's type and prints a failing case by its name instead of as
// raw bytes.
void PrintTo(const DosPublishFailure& c, std::ostream* os) { *os << c.name; }

// publish closes the file at DOS before it renames it, so a failing close is its failure too.
// RenameRefused gives error 5 while the name is free and must stay kAccessDenied, unlike the error
// 5 for a taken name, which becomes kFileExists.
const DosPublishFailure kDosPublishFailures[] = {
    {"CloseBeforeNaming", DosCall::closeFile,
     testing::deviceFailure(testing::kDosWriteFault), io_code::kWriteFault},
    {"Rename",
     DosCall::renameFile,
     {testing::kDosGeneralFailure},
     io_code::kGeneralFailure},
    {"RenameRefused",
     DosCall::renameFile,
     {testing::kDosAccessDenied},
     io_code::kAccessDenied},
    {"RenameOnAFailingDevice", DosCall::renameFile,
     testing::deviceFailure(testing::kDosWriteProtected),
     io_code::kWriteProtected},
};

class DosPublishFailureTest
    : public ::testing::TestWithParam<DosPublishFailure> {
 protected:
  DosInMemory dos_;
};

TEST_P(DosPublishFailureTest, ReportsTheFailureAndLeavesNothingOnceDiscarded) {
  const DosPublishFailure& c = GetParam();
  dos_.failCall(c.call, 1, c.error);
  DosFileSystem files(dos_.calls());
  FileHandle handle = kNoFile;
  ASSERT_EQ(
      testing::takeHandle(files.createUnpublished(FileName("NEW.TAG")), handle),
      io_code::kOk);
  ASSERT_EQ(files.writeAt(handle, 0, std::string_view("filled")), io_code::kOk);
  EXPECT_EQ(files.publish(handle, FileName("NEW.TAG")), c.code);
  EXPECT_EQ(dos_.failures(), 1) << "the chosen call was never made";
  // The handle must still be closed after a failed publish, which discards the file. This succeeds
  // even in CloseBeforeNaming, where DOS's own close has failed already and DosInMemory has given
  // up the handle.
  EXPECT_EQ(files.close(handle), io_code::kOk);
  EXPECT_EQ(dos_.names(), std::set<std::string>{});
  EXPECT_EQ(dos_.openHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, DosPublishFailureTest,
                         ::testing::ValuesIn(kDosPublishFailures),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

// Whole runs on the DOS layer leave the bytes that the POSIX layer leaves.
TEST(DosRunTest, ConversionsLeaveTheBytesOfThisHostsLayer) {
  const std::string text = "AB\r\n\r\nCD\r\n" + std::string(60, 's') + "\r\nEF";
  DosInMemory dos;
  dos.putFile("TEXT.TXT", text);
  DosFileSystem dosFiles(dos.calls());
  testing::FaultyFileSystem onDos(dosFiles);
  testing::InProcessRun import =
      testing::runProgramInProcess(onDos, {"text.txt", "tags.tag"});
  // Extraction reads the TAGS.TAG that the import has just written, so the order of the runs
  // counts. The import named it in small letters, which DosInMemory raises.
  testing::InProcessRun extraction =
      testing::runProgramInProcess(onDos, {"/X", "TAGS.TAG", "OUT.TXT"});

  testing::ScopedTempDir dir;
  testing::writeFileBytes("TEXT.TXT", text);
  testing::NativeFileSystem native;
  testing::FaultyFileSystem onHost(native);
  // Here the names are in capitals throughout, since a POSIX file system tells the cases apart.
  testing::InProcessRun hostImport =
      testing::runProgramInProcess(onHost, {"TEXT.TXT", "TAGS.TAG"});
  testing::InProcessRun hostExtraction =
      testing::runProgramInProcess(onHost, {"/X", "TAGS.TAG", "OUT.TXT"});

  EXPECT_EQ(import.exitStatus, 0) << import.console;
  EXPECT_EQ(extraction.exitStatus, 0) << extraction.console;
  // Equal bytes aren't enough: the runs on both layers must also have made the same calls.
  EXPECT_EQ(import.calls, hostImport.calls);
  EXPECT_EQ(extraction.calls, hostExtraction.calls);
  EXPECT_EQ(dos.fileBytes("TAGS.TAG"), testing::fileBytesIfAny("TAGS.TAG"));
  EXPECT_EQ(dos.fileBytes("OUT.TXT"), testing::fileBytesIfAny("OUT.TXT"));
  EXPECT_EQ(dos.openHandles(), 0);
}

}  // namespace
}  // namespace quipstow
