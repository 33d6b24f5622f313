// A tag file named in the place of a run's text, as when the two names of a
// command line are given the wrong way round: whole runs in process, with the
// calls that they make.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::InProcessRun;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

// A text long enough to pass for a tag file, as the tag file's own place
// takes any file of 64 bytes or more.
const std::string kUsersText =
    "a text of the user's own, long enough to be taken for a tag file\r\n";
// Its middle tag line has 26 characters: its length byte is an end-of-file
// mark, at which an extraction onto it would cut it.
const std::string kTags =
    tagFile(1, {"coffee break", "twenty-six characters long", "tea"});

struct LoggedRun {
  InProcessRun outcome;
  std::vector<std::string> calls;
};

LoggedRun runProgram(std::vector<std::string_view> arguments) {
  testing::NativeFileSystem native;
  testing::FaultyFileSystem files(native);
  LoggedRun run{testing::runProgramInProcess(files, std::move(arguments)), {}};
  run.calls = files.log();
  return run;
}

// What a run may do that changes nothing: probe and compare names, open a
// file for reading, read it, close it.
bool changesNothing(std::string_view call) {
  std::string_view operation = call.substr(0, call.find(' '));
  return operation == "mayOpenForReadWrite" ||
         operation == "sameExistingFile" || operation == "openExisting" ||
         operation == "readAt" || operation == "close";
}

struct SwappedNames {
  const char* situation;
  std::vector<std::string_view> arguments;
  const char* tagFileName;  // named where the text belongs
  const char* textName;     // named where the tag file belongs
  std::string console;
};

TEST(TagFileAsTextTest, EitherSwapEndsBeforeAnyFileIsOpenedForWriting) {
  for (const SwappedNames& c : {
           SwappedNames{"extraction onto the tag file",
                        {"/x", "out.txt", "q.tag"},
                        "q.tag",
                        "out.txt",
                        "Q.TAG is a tag file.\r\nError 5 halting!\r\n"},
           SwappedNames{"import of the tag file",
                        {"PX.TAG", "PXTAG.TXT"},
                        "PX.TAG",
                        "PXTAG.TXT",
                        "PX.TAG is a tag file.\r\nError 5 halting!\r\n"},
       }) {
    SCOPED_TRACE(c.situation);
    ScopedTempDir dir;
    writeFileBytes(c.tagFileName, kTags);
    writeFileBytes(c.textName, kUsersText);

    LoggedRun run = runProgram(c.arguments);

    EXPECT_EQ(run.outcome.console, c.console);
    EXPECT_EQ(run.outcome.exitStatus, 5);
    EXPECT_EQ(readFileBytes(c.tagFileName), kTags);
    EXPECT_EQ(readFileBytes(c.textName), kUsersText);
    // One open, the look at the text; no lock, no write, no new file.
    for (const std::string& call : run.calls) {
      EXPECT_TRUE(changesNothing(call)) << call;
    }
    EXPECT_EQ(std::count_if(run.calls.begin(), run.calls.end(),
                            [](const std::string& call) {
                              return call.starts_with("openExisting ");
                            }),
              1);
  }
}

// Texts that begin almost as a tag file does, and are none: another
// version, a version whose high byte is set, a signature in lower case, a
// whole header's bytes but one.
TEST(TagFileAsTextTest, ATextThatOnlyResemblesATagFileIsConverted) {
  const std::string kLine(60, 'x');
  for (const std::string& text : {
           std::string("PXTAG\x02\x00", 7) + kLine + "\r\n",
           std::string("PXTAG\x01\x01", 7) + kLine + "\r\n",
           std::string("pxtag\x01\x00", 7) + kLine + "\r\n",
           std::string("PXTAG\x01\x00", 7) + std::string(56, 'x'),
       }) {
    SCOPED_TRACE(text);
    ScopedTempDir dir;
    const std::string line = text.substr(0, text.find('\r')).substr(0, 55);

    writeFileBytes("TAGS.TXT", text);
    LoggedRun import = runProgram({"tags.txt", "tags.tag"});
    EXPECT_EQ(import.outcome.console, "");
    EXPECT_EQ(import.outcome.exitStatus, 0);
    EXPECT_EQ(readFileBytes("TAGS.TAG"), tagFile(0, {line}));

    writeFileBytes("PX.TAG", tagFile(-1, {"A"}));
    LoggedRun extraction = runProgram({"/x", "px.tag", "tags.txt"});
    EXPECT_EQ(extraction.outcome.console, "");
    EXPECT_EQ(extraction.outcome.exitStatus, 0);
    EXPECT_EQ(readFileBytes("TAGS.TXT"), text + "A\r\n");
  }
}

}  // namespace
}  // namespace quipstow
