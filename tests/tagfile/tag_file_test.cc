/*
 * Checks the tag file store through whole runs: a test lays down the bytes of a file, lets
 * storeRun open it, work on it and close it, and then compares console text, exit status and
 * resulting bytes. The runs use real files in a temporary directory, behind a FaultyFileSystem
 * that is given no fault here and serves to log the calls, so some tests also check their order. A
 * recurring theme is the current index in bytes 7 and 8 of record 0, which a run advances at the
 * open and which reaches the file at the close.
 */
#include "tagfile/tag_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/sparse_file.h"
#include "support/store_run.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using tag_bytes::tagHeader;
using tag_bytes::tagRecord;
using tag_bytes::withCurrentIndex;
using testing::appending;
using testing::directoryEntries;
using testing::FaultyFileSystem;
using testing::InProcessRun;
using testing::kGeneralErrorEnd;
using testing::kIncompatibleEnd;
using testing::kIncompatibleStatus;
using testing::kUnavailableEnd;
using testing::readEveryTagLine;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::storeRun;
using testing::WithOpenTagFile;
using testing::writeFileBytes;

const std::string kTagFile(testing::kTagFileName);
using Indexes = std::vector<std::int16_t>;

class TagFileTest : public ::testing::Test {
 protected:
  // Each call makes its own FaultyFileSystem, so the calls in the result are those of this run
  // alone, even when a test runs the store several times. The name is only viewed: a temporary
  // string passed for it lives until the full expression ends, which is after the run.
  InProcessRun run(const WithOpenTagFile& withOpenFile = {},
                   std::string_view name = kTagFile) {
    FaultyFileSystem files(native_);
    return testing::runInProcess(
        files, [&](Platform& p) { storeRun(p, withOpenFile, name); });
  }

  // A new fixture is built for each test, so each starts in an empty directory of its own. The
  // file names used here are relative and resolve there.
  ScopedTempDir dir_;
  testing::NativeFileSystem native_;
};

TEST_F(TagFileTest, MissingFileIsCreatedAsTheFreshHeaderWithCurrentIndexZero) {
  InProcessRun result = run();
  EXPECT_EQ(result.console, "current 0 last 0\r\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The length 9 is needed because the literal holds zero bytes, at the first of which a plain C
  // string would end. Bytes 7 and 8 are 0 and not -1, since the run advanced the fresh index
  // before it closed the file.
  std::string expected("PXTAG\x01\x00\x00\x00", 9);
  expected.append(55, '\0');
  EXPECT_EQ(readFileBytes(kTagFile), expected);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{kTagFile});
}

// Each record is a length byte, the text and zeros up to 64 bytes: 1 + 3 + 60 for "abc" and 1 + 2
// + 61 for "de". With the header that makes 192. The index stays 0, as it was settled at the open,
// before there was a tag line.
TEST_F(TagFileTest, ImportingAbcAndDeIntoNoFileGivesTheExample192Bytes) {
  InProcessRun result = run(appending({"abc", "de"}));
  EXPECT_EQ(result.exitStatus, 0) << result.console;
  std::string expected("PXTAG\x01\x00\x00\x00", 9);
  expected.append(55, '\0');
  expected += std::string(1, '\x03') + "abc";
  expected.append(60, '\0');
  expected += std::string(1, '\x02') + "de";
  expected.append(61, '\0');
  EXPECT_EQ(readFileBytes(kTagFile), expected);
}

TEST_F(TagFileTest, StoredCurrentIndexGoesRoundOverRunsOnThreeTagLines) {
  const std::string before = tagFile(-1, {"one", "two", "three"});
  writeFileBytes(kTagFile, before);
  // With three tag lines the index takes the values 0 to 3. From 3 the next would be 4, past the
  // last record, so it starts again at 0.
  for (std::int16_t expected : Indexes{0, 1, 2, 3, 0, 1}) {
    SCOPED_TRACE(expected);
    InProcessRun result = run(readEveryTagLine);
    EXPECT_EQ(result.console, "current " + std::to_string(expected) +
                                  " last 3\r\nline one\r\nline two\r\n"
                                  "line three\r\n");
    EXPECT_EQ(readFileBytes(kTagFile), withCurrentIndex(before, expected));
  }
}

TEST_F(TagFileTest, HeaderOnlyFileGivesZeroWhateverTheStoredIndex) {
  // With no tag line, 0 is the only index left: -1 advances to it, 0 and 5 would go past the last
  // record, and 32767 has no successor in 16 bits.
  for (std::int16_t stored : Indexes{-1, 0, 5, 32767}) {
    SCOPED_TRACE(stored);
    writeFileBytes(kTagFile, tagHeader(stored));
    InProcessRun result = run();
    EXPECT_EQ(result.console, "current 0 last 0\r\n");
    EXPECT_EQ(readFileBytes(kTagFile), tagHeader(0));
  }
}

// -1 is the lowest index accepted, and -2 is the first one refused. The append shows that the run
// ends before the caller's step: a record "never" would change the file.
TEST_F(TagFileTest, StoredIndexBelowMinusOneIsRefusedAndTheFileKept) {
  for (std::int16_t stored : Indexes{-2, -3, -32768}) {
    SCOPED_TRACE(stored);
    const std::string before = tagFile(stored, {"a", "b"});
    writeFileBytes(kTagFile, before);
    InProcessRun result = run(appending({"never"}));
    EXPECT_EQ(result.console, kIncompatibleEnd);
    EXPECT_EQ(result.exitStatus, kIncompatibleStatus);
    EXPECT_EQ(readFileBytes(kTagFile), before);
  }
}

TEST_F(TagFileTest, FileShorterThanOneRecordIsRefusedAndKept) {
  const std::string header = tagHeader(0);
  // An empty file is refused as well and not filled in like a missing one. At 9 bytes the index is
  // complete, and at 63 a single byte is missing, yet only a whole record 0 will do.
  for (std::size_t size : {0u, 1u, 7u, 9u, 63u}) {
    SCOPED_TRACE(size);
    writeFileBytes(kTagFile, header.substr(0, size));
    InProcessRun result = run(appending({"never"}));
    EXPECT_EQ(result.console, kIncompatibleEnd);
    EXPECT_EQ(result.exitStatus, kIncompatibleStatus);
    EXPECT_EQ(readFileBytes(kTagFile), header.substr(0, size));
  }
}

// The file has 192 bytes of records and 10 more, and only the whole records count, so last is 2. A
// run that just reads leaves the extra bytes alone; the first append puts its record at 192, and
// nothing of them remains.
TEST_F(TagFileTest, TrailingBytesAreNoRecordAndTheNextAppendGoesOverThem) {
  const std::string records = tagFile(0, {"first", "second"});
  const std::string trailing = "0123456789";
  writeFileBytes(kTagFile, records + trailing);

  InProcessRun extraction = run(readEveryTagLine);
  EXPECT_EQ(extraction.console,
            "current 1 last 2\r\nline first\r\nline second\r\n");
  EXPECT_EQ(readFileBytes(kTagFile), withCurrentIndex(records, 1) + trailing);

  InProcessRun import = run(appending({"third"}));
  EXPECT_EQ(import.console, "current 2 last 2\r\n");
  EXPECT_EQ(readFileBytes(kTagFile),
            withCurrentIndex(records, 2) + tagRecord("third"));
}

// Another machine sharing the folder, which the lock doesn't keep out, may
// add records while a run has the file open: it cut the torn tail first, and
// its records stay before this run's, which go to the end as it is then.
TEST_F(TagFileTest, RecordsAnotherRunAddedSinceTheOpenStayBeforeTheAppended) {
  const std::string records = tagFile(0, {"first"});
  writeFileBytes(kTagFile, records + "torn");
  // The file is replaced while the store has it open, after "last 1" was worked out. A store that
  // appended at the position remembered from the open, 128, would overwrite "other"; the expected
  // bytes have "mine" behind it at 192.
  InProcessRun result = run([&](TagFile& tags, Platform& p) {
    writeFileBytes(kTagFile, records + tagRecord("other"));
    checkTagFile(p, tags.appendTagLine("mine"));
  });
  EXPECT_EQ(result.console, "current 1 last 1\r\n");
  EXPECT_EQ(readFileBytes(kTagFile), tagFile(1, {"first", "other", "mine"}));
}

TEST_F(TagFileTest, LengthByteZeroReadsEmptyAndAbove55ReadsBytesOneTo55) {
  // The filler after a zero length byte and the '!' bytes after the 55th character must not show
  // up in the output. 200 also has to be taken as unsigned, as in a signed char it would be
  // negative.
  std::string garbage(63, '#');
  std::string empty = std::string(1, '\0') + garbage;
  std::string tooLong = std::string(1, static_cast<char>(200)) +
                        std::string(55, 'L') + std::string(8, '!');
  writeFileBytes(kTagFile, tagHeader(0) + empty + tooLong);
  InProcessRun result = run(readEveryTagLine);
  EXPECT_EQ(result.console, "current 1 last 2\r\nline \r\nline " +
                                std::string(55, 'L') + "\r\n");
}

struct ForeignHeaderCase {
  const char* name;
  std::string header;
  std::int16_t current;  // what the run stores
};

void PrintTo(const ForeignHeaderCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because TagFileTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ForeignHeaderTest
    : public TagFileTest,
      public ::testing::WithParamInterface<ForeignHeaderCase> {};

// Neither signature nor version is checked, and what the store writes back
// is record 0 as it was read, but for the new current index.
TEST_P(ForeignHeaderTest, RecordZeroIsKeptButForBytesSevenAndEight) {
  const std::string line = tagRecord("only");
  writeFileBytes(kTagFile, GetParam().header + line);
  InProcessRun extraction = run(readEveryTagLine);
  EXPECT_EQ(extraction.exitStatus, 0) << extraction.console;
  EXPECT_EQ(readFileBytes(kTagFile),
            withCurrentIndex(GetParam().header, GetParam().current) + line);
}

// Bytes 9 to 63 each hold their own offset, so a byte that the store moved, cleared or replaced
// would show in the comparison. The stored index is 0, which the run advances to 1, the only tag
// line.
std::string foreignSignatureAndVersion() {
  std::string header("QQQQQ\x02\x00\x00\x00", 9);
  for (int i = 9; i < 64; ++i) header += static_cast<char>(i);
  return header;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ForeignHeaderTest,
    ::testing::Values(
        // Bytes 7 and 8 hold "wo": 28535, past the last tag line.
        ForeignHeaderCase{"TagLine", tagRecord("hello world"), 0},
        ForeignHeaderCase{"OtherSignatureAndVersion",
                          foreignSignatureAndVersion(), 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TagFileTest, MissingDirectoryMeansNoFileCanBeCreated) {
  InProcessRun result = run({}, "NODIR/" + kTagFile);
  EXPECT_EQ(result.console, kUnavailableEnd);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_TRUE(directoryEntries().empty());
}

// Root too: the owner-write bit alone makes the file read-only.
TEST_F(TagFileTest, ReadOnlyTagFileCantBeOpenedAndIsKept) {
  const std::string before = tagFile(0, {"kept"});
  writeFileBytes(kTagFile, before);
  testing::makeReadOnly(kTagFile);
  InProcessRun result = run(appending({"never"}));
  EXPECT_EQ(result.console, kUnavailableEnd);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(readFileBytes(kTagFile), before);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{kTagFile});
}

// The directory must not be taken for a missing file and replaced, and nothing may be created
// inside it or next to it.
TEST_F(TagFileTest, DirectoryOfTheTagFileNameCantBeOpenedAndIsKept) {
  std::filesystem::create_directory(kTagFile);
  InProcessRun result = run(appending({"never"}));
  EXPECT_EQ(result.console, kUnavailableEnd);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_TRUE(std::filesystem::is_directory(kTagFile));
  EXPECT_TRUE(std::filesystem::is_empty(kTagFile));
  EXPECT_EQ(directoryEntries(), std::set<std::string>{kTagFile});
}

// A name cut to 78 characters would still give a successful run, so the directory listing is what
// tells the difference.
TEST_F(TagFileTest, NameIsNotCutTo78Characters) {
  InProcessRun result = run({}, std::string(80, 'N'));
  EXPECT_EQ(result.exitStatus, 0) << result.console;
  EXPECT_EQ(directoryEntries(), std::set<std::string>{std::string(80, 'N')});
}

// The calls named `operation`, with their arguments, in the order made.
std::vector<std::string> callsNamed(const std::vector<std::string>& calls,
                                    const std::string& operation) {
  std::vector<std::string> named;
  for (const std::string& call : calls) {
    // The space keeps "write" from matching "writeAt 0 64". It also means that calls logged
    // without arguments, such as "close", are not found by this function.
    if (call.starts_with(operation + " ")) named.push_back(call);
  }
  return named;
}

// The store takes the lock before it asks the size, and reads each tag line
// with one call, in sequence from one positioning at the first.
TEST_F(TagFileTest, ExtractionLocksFirstAndReadsEachRecordOnceInSequence) {
  writeFileBytes(kTagFile, tagFile(0, {"a", "b", "c"}));
  InProcessRun result = run(readEveryTagLine);
  int lock = testing::callNumber(result.calls, "lockExclusive");
  // callNumber gives 0 for a call that was not made, and 0 would pass the comparison below.
  ASSERT_NE(lock, 0);
  EXPECT_LT(lock, testing::callNumber(result.calls, "size"));
  const std::vector<std::string> expected = {
      "current 1 last 3", "seek 64", "readNext 64", "line a",
      "readNext 64",      "line b",  "readNext 64", "line c"};
  auto opened = std::find(result.transcript.begin(), result.transcript.end(),
                          expected.front());
  // Guards the next check, which reads 8 entries from opened on and would run past the end of a
  // shorter transcript. The transcript holds console lines and file calls in one sequence, which
  // is how the test sees that each line is printed before the next is read.
  ASSERT_LE(expected.size(),
            static_cast<std::size_t>(result.transcript.end() - opened));
  EXPECT_EQ(std::vector<std::string>(opened, opened + 8), expected);
  EXPECT_EQ(callsNamed(result.calls, "seek"),
            std::vector<std::string>{"seek 64"});
}

// Each appended tag line is one write at the file's end; the header is
// written in place when the file is made and again when it is closed.
TEST_F(TagFileTest, ImportWritesEachRecordOnceAtTheEnd) {
  InProcessRun result = run(appending({"a", "b"}));
  EXPECT_EQ(callsNamed(result.calls, "writeAt"),
            (std::vector<std::string>{"writeAt 0 64", "writeAt 0 64"}));
  EXPECT_EQ(callsNamed(result.calls, "write"),
            (std::vector<std::string>{"write 64", "write 64"}));
  EXPECT_EQ(readFileBytes(kTagFile), tagFile(0, {"a", "b"}));
}

// Logs the calls on a new file through the handle it was created with.
class CreatedHandleWatch : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::vector<std::string> onCreatedHandle;

 protected:
  IoCode intercept(testing::FileCall& call,
                   const testing::Forward& forward) override {
    // The base class goes first, because the handle of a new file is only known once the create
    // call has been carried out.
    IoCode code = FaultyFileSystem::intercept(call, forward);
    if (call.operation == testing::FileOperation::kCreateUnpublished) {
      created_ = call.handle;
    } else if (created_ != kNoFile && call.handle == created_) {
      // The create call itself is not logged here, only what follows on its handle. The test
      // against kNoFile keeps calls that carry no handle from matching while no file is being
      // watched.
      onCreatedHandle.push_back(call.entry());
      // A handle opened later may get the same value.
      if (call.operation == testing::FileOperation::kClose) created_ = kNoFile;
    }
    return code;
  }

 private:
  FileHandle created_ = kNoFile;
};

// On some file systems what goes through the handle a file was created with
// doesn't reach the file under its name: the new file gets its header there,
// and every later record goes through the file as opened again by its name.
TEST_F(TagFileTest, ANewFileIsOpenedAgainByItsNameBeforeAnyTagLineGoesIn) {
  CreatedHandleWatch files(native_);
  InProcessRun result = testing::runInProcess(
      files, [](Platform& p) { storeRun(p, appending({"a"})); });
  EXPECT_EQ(result.exitStatus, 0) << result.console;
  EXPECT_EQ(
      files.onCreatedHandle,
      (std::vector<std::string>{"writeAt 0 64", "publish PX.TAG", "close"}));
  // The first openExisting is the one that finds no file. The second has to be the very next call
  // after the first close, so nothing can be written in between.
  EXPECT_EQ(testing::callNumber(result.calls, "openExisting PX.TAG", 2),
            testing::callNumber(result.calls, "close") + 1);
  EXPECT_EQ(readFileBytes(kTagFile), tagFile(0, {"a"}));
}

// Files at and beyond the limit of 32767 tag lines, written as sparse files:
// only the records a case looks at hold anything.
constexpr std::uint64_t kRecord = 64;

TEST_F(TagFileTest, AppendPastTagLine32767WritesNothingAndKeepsEarlierOnes) {
  const std::uint64_t fullSize = 32768 * kRecord;
  testing::writeSparseFile(kTagFile, fullSize - kRecord, {{0, tagHeader(0)}});
  InProcessRun result = run(appending({"fits", "too many"}));
  EXPECT_EQ(result.console,
            "current 1 last 32766\r\n" + std::string(kGeneralErrorEnd));
  EXPECT_EQ(result.exitStatus, 101);
  EXPECT_EQ(testing::fileSize(kTagFile), fullSize);
  EXPECT_EQ(testing::readFileRange(kTagFile, 0, kRecord), tagHeader(0));
  EXPECT_EQ(testing::readFileRange(kTagFile, fullSize - kRecord, kRecord),
            tagRecord("fits"));
  // The last call is the write of "fits": the refused line leads to no call at all.
  EXPECT_EQ(result.calls.back(), "write 64");
}

struct BeyondLimitCase {
  std::int16_t stored;
  std::int16_t current;
};

void PrintTo(const BeyondLimitCase& c, std::ostream* os) {
  *os << "stored " << c.stored;
}

class BeyondLimitTest : public TagFileTest,
                        public ::testing::WithParamInterface<BeyondLimitCase> {
 protected:
  // Well above 32767, so that an index kept in 16 bits anywhere on the way would read the wrong
  // record or none.
  static constexpr std::int32_t kLastIndex = 40000;
  static constexpr std::uint64_t kSize = (kLastIndex + 1) * kRecord;

  // Runs after the members of the fixture are built, so the temporary directory is already there
  // when the file is written.
  void SetUp() override {
    testing::writeSparseFile(kTagFile, kSize,
                             {{0, tagHeader(GetParam().stored)},
                              {32767 * kRecord, tagRecord("at 32767")},
                              {32768 * kRecord, tagRecord("at 32768")},
                              {kLastIndex * kRecord, tagRecord("at 40000")}});
  }
};

// The stored index wraps where a signed 16-bit number ends, so the header
// never gets a value that the next run refuses.
TEST_P(BeyondLimitTest, CurrentIndexWrapsAt32767AndEveryRecordReads) {
  InProcessRun result = run([](TagFile& tags, Platform& p) {
    for (std::int32_t index : {32767, 32768, 40000}) {
      p.host.writeConsoleLine("line " +
                              testing::readTagLineOrEnd(tags, p, index));
    }
  });
  EXPECT_EQ(result.console, "current " + std::to_string(GetParam().current) +
                                " last 40000\r\nline at 32767\r\n"
                                "line at 32768\r\nline at 40000\r\n");
  EXPECT_EQ(testing::readFileRange(kTagFile, 0, kRecord),
            tagHeader(GetParam().current));
  EXPECT_EQ(testing::fileSize(kTagFile), kSize);
}

// The console shows the advanced index, but the file keeps the stored one, as the failed append
// ends the run before the header is written back.
TEST_P(BeyondLimitTest, AppendIsRefusedAndTheFileKept) {
  InProcessRun result = run(appending({"too many"}));
  EXPECT_EQ(result.console, "current " + std::to_string(GetParam().current) +
                                " last 40000\r\n" +
                                std::string(kGeneralErrorEnd));
  EXPECT_EQ(testing::readFileRange(kTagFile, 0, kRecord),
            tagHeader(GetParam().stored));
  EXPECT_EQ(testing::fileSize(kTagFile), kSize);
}

// The rows are the fresh index, the last step that still fits, and the wrap: 32767 + 1 would be
// -32768 in 16 bits, so it goes to 0 even though record 32768 exists.
INSTANTIATE_TEST_SUITE_P(StoredIndexes, BeyondLimitTest,
                         ::testing::Values(BeyondLimitCase{-1, 0},
                                           BeyondLimitCase{32766, 32767},
                                           BeyondLimitCase{32767, 0}));

}  // namespace
}  // namespace quipstow
