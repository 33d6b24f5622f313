// Fails every file call of whole runs, one at a time, and checks each run
// against what the failure tables promise: the console bytes and the exit
// status of the failing step, and what the text file and the tag file hold
// afterwards. A clean run first tells which calls there are; then for every
// call number and every fault that matters at that call, a fresh copy of the
// starting files goes through a run in a child whose n-th call fails.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "call_trace.h"
#include "format_model.h"
#include "platform/posix/posix_file_system.h"
#include "support/child_run.h"
#include "support/faulty_file_system.h"
#include "support/scoped_temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
// A small quarantine keeps the sweep's memory small, and with it the cost of
// its thousands of forks.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=4";
}
#endif

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::FaultKind;
using testing::FaultyFileSystem;
using testing::ScopedTempDir;
using testing::TracedCall;
using testing::TracingFileSystem;

constexpr const char* kTextName = "TEXT.TXT";
constexpr const char* kTagName = "TAGS.TAG";
constexpr const char* kBystanderName = "OTHER.TXT";
constexpr std::string_view kBystanderBytes = "left alone\r\n";
constexpr std::string_view kGeneralFileError = "General file error.\r\n";
constexpr std::string_view kIncompatible = "Incompatible tag file.\r\n";

// How the chosen call fails. A short transfer moves half of the bytes and
// reports the code that the platform gives for it.
struct Fault {
  IoCode code;
  FaultKind kind;
};

constexpr IoCode kShortReadCode = io_code::kShortRead;
constexpr IoCode kShortWriteCode = io_code::kShortWrite;

// The faults that mean something at a call: a refused or failing open, a
// device failure, and a short transfer wherever bytes move.
std::vector<Fault> faultsFor(const std::string& operation) {
  constexpr FaultKind kError = FaultKind::kError;
  constexpr FaultKind kShort = FaultKind::kShortTransfer;
  if (operation == "sameExistingFile") return {};  // answers, never fails
  if (operation.starts_with("openExisting")) {
    return {{io_code::kFileNotFound, kError},
            {io_code::kAccessDenied, kError},
            {io_code::kDriveNotReady, kError}};
  }
  if (operation == "openForWriting" || operation == "createUnpublished" ||
      operation == "publish") {
    return {{io_code::kAccessDenied, kError},
            {io_code::kDriveNotReady, kError}};
  }
  if (operation == "readAt") {
    return {{io_code::kReadFault, kError}, {kShortReadCode, kShort}};
  }
  if (operation == "read") return {{io_code::kReadFault, kError}};
  if (operation == "writeAt" || operation == "write") {
    return {{io_code::kWriteFault, kError}, {kShortWriteCode, kShort}};
  }
  return {{io_code::kGeneralFailure, kError}};
}

// The step of a conversion that a call belongs to, read off the call
// sequence of the clean run.
enum class Step {
  kNotFailable,
  kProbeInputOpen,  // requireInput's fileExists
  kProbeInputClose,
  kProbeOutputOpen,  // the extraction's fileExists on its text file
  kProbeOutputClose,
  kOpenTextForReading,
  kOpenTextForWriting,  // the open of openTextForAppending or createTextFile
  kPrepareAppending,    // the steps after it that place the position
  kPrepareCreating,
  kTagOpen,
  kTagLock,
  kTagSize,
  kTagReadHeader,
  kTagReadCurrent,
  kTagCreate,
  kTagCreateWrite,
  kTagPublish,
  kTextReadAtLineStart,  // textAtEnd asking for more text
  kTextReadInLine,       // readTextLine asking for more of its line
  kAppendTagLine,
  kReadTagLine,
  kTextFlushInLoop,
  kCloseTagWrite,
  kCloseTagClose,
  kCloseTextFlush,
  kCloseText,
};

// Whether the text has been read up to a line start: what textAtEnd tests.
bool isLineStart(std::string_view text, std::uint64_t consumed) {
  if (consumed == 0) return true;
  return consumed >= 2 && text[consumed - 2] == model::kCr &&
         text[consumed - 1] == model::kLf;
}

std::vector<Step> importSteps(const std::vector<TracedCall>& calls,
                              std::string_view text) {
  std::vector<Step> steps;
  bool inputProbed = false;
  bool tagOpened = false;
  bool tagClosed = false;
  int tagReads = 0;
  std::uint64_t consumed = 0;
  for (const TracedCall& call : calls) {
    const std::string& op = call.operation;
    bool onTag = call.file == kTagName;
    Step step = Step::kNotFailable;
    if (op == "sameExistingFile") {
      step = Step::kNotFailable;
    } else if (!inputProbed) {
      step = op == "close" ? Step::kProbeInputClose : Step::kProbeInputOpen;
      inputProbed = op == "close";
    } else if (op == "openExisting/r") {
      step = Step::kOpenTextForReading;
    } else if (op == "openExisting/rw" && onTag) {
      step = Step::kTagOpen;
    } else if (op == "createUnpublished") {
      step = Step::kTagCreate;
    } else if (op == "publish") {
      step = Step::kTagPublish;
      tagOpened = true;
    } else if (op == "lockExclusive") {
      step = Step::kTagLock;
    } else if (op == "size") {
      step = Step::kTagSize;
    } else if (op == "readAt") {
      step = tagReads++ == 0 ? Step::kTagReadHeader : Step::kTagReadCurrent;
      tagOpened = true;
    } else if (op == "writeAt" && !tagOpened) {
      step = Step::kTagCreateWrite;
    } else if (op == "read") {
      step = isLineStart(text, consumed) ? Step::kTextReadAtLineStart
                                         : Step::kTextReadInLine;
      consumed += call.count;
    } else if (op == "writeAt" && call.offset > 0) {
      step = Step::kAppendTagLine;
    } else if (op == "writeAt") {
      step = Step::kCloseTagWrite;
    } else if (op == "close" && onTag) {
      step = Step::kCloseTagClose;
      tagClosed = true;
    } else if (op == "close" && tagClosed) {
      step = Step::kCloseText;
    } else {
      ADD_FAILURE() << "a call the import is not known to make: "
                    << describe(call);
    }
    steps.push_back(step);
  }
  return steps;
}

std::vector<Step> extractionSteps(const std::vector<TracedCall>& calls) {
  std::vector<Step> steps;
  enum class Stage { kInputProbe, kOutputProbe, kTextOpen, kTag, kClosed };
  Stage stage = Stage::kInputProbe;
  bool appending = false;
  int tagReads = 0;
  for (const TracedCall& call : calls) {
    const std::string& op = call.operation;
    bool onTag = call.file == kTagName;
    Step step = Step::kNotFailable;
    if (op == "sameExistingFile") {
      stage = Stage::kOutputProbe;
    } else if (stage == Stage::kInputProbe) {
      step = op == "close" ? Step::kProbeInputClose : Step::kProbeInputOpen;
    } else if (stage == Stage::kOutputProbe) {
      step = op == "close" ? Step::kProbeOutputClose : Step::kProbeOutputOpen;
      if (op == "close" || call.result != io_code::kOk) {
        stage = Stage::kTextOpen;
      }
    } else if (stage == Stage::kTextOpen && !onTag) {
      if (op.starts_with("open")) {
        step = Step::kOpenTextForWriting;
        appending = op == "openExisting/rw";
      } else {
        step = appending ? Step::kPrepareAppending : Step::kPrepareCreating;
      }
    } else if (op == "openExisting/rw" && onTag) {
      stage = Stage::kTag;
      step = Step::kTagOpen;
    } else if (stage == Stage::kTag && op == "lockExclusive") {
      step = Step::kTagLock;
    } else if (stage == Stage::kTag && op == "size") {
      step = Step::kTagSize;
    } else if (stage == Stage::kTag && op == "readAt") {
      step = tagReads == 0   ? Step::kTagReadHeader
             : tagReads == 1 ? Step::kTagReadCurrent
                             : Step::kReadTagLine;
      ++tagReads;
    } else if (stage == Stage::kTag && op == "write") {
      step = Step::kTextFlushInLoop;
    } else if (stage == Stage::kTag && op == "writeAt") {
      step = Step::kCloseTagWrite;
    } else if (stage == Stage::kTag && op == "close") {
      step = Step::kCloseTagClose;
      stage = Stage::kClosed;
    } else if (stage == Stage::kClosed && op == "write") {
      step = Step::kCloseTextFlush;
    } else if (stage == Stage::kClosed && op == "close") {
      step = Step::kCloseText;
    } else {
      ADD_FAILURE() << "a call the extraction is not known to make: "
                    << describe(call);
    }
    steps.push_back(step);
  }
  return steps;
}

// The contents a file may have after a run: each entry is one acceptable
// state, std::nullopt standing for "no such file".
using FileStates = std::vector<std::optional<std::string>>;

struct Expected {
  std::string console;
  int status = 0;
  FileStates text;
  FileStates tag;
};

std::string failureLine(IoCode code) {
  return "Error " + std::to_string(code) + " halting!\r\n";
}

Expected failing(std::string_view message, IoCode code) {
  Expected expected;
  expected.console = std::string(message) + failureLine(code);
  expected.status = code % 256;
  return expected;
}

// A starting state: the files in the working directory before the run.
struct StartingState {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> tag;
};

// Everything one conversion's sweep needs to know about a state.
struct SweepSubject {
  bool extraction = false;
  StartingState state;
  std::vector<TracedCall> cleanCalls;
  std::vector<Step> steps;
  std::optional<std::string> cleanText;
  std::optional<std::string> cleanTag;
  std::string extractedText;  // the lines an extraction writes
};

std::optional<std::string> fileState(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(descriptor, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return bytes;
}

void layOut(const StartingState& state) {
  DIR* dir = ::opendir(".");
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ::unlink(name.c_str());
  testing::writeFileBytes(kBystanderName, kBystanderBytes);
  if (state.text) testing::writeFileBytes(kTextName, *state.text);
  if (state.tag) testing::writeFileBytes(kTagName, *state.tag);
}

std::set<std::string> directoryEntries() {
  std::set<std::string> names;
  DIR* dir = ::opendir(".");
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

// A scratch file outside the working directory that a child writes its
// trace into and the parent reads back.
class TraceFile {
 public:
  TraceFile() : file_(std::tmpfile()) {
    if (file_ == nullptr) std::abort();
  }
  ~TraceFile() { std::fclose(file_); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  int descriptor() const { return ::fileno(file_); }
  void clear() {
    if (::ftruncate(descriptor(), 0) != 0) std::abort();
    // The child writes at the offset of the descriptor it shares.
    if (::lseek(descriptor(), 0, SEEK_SET) != 0) std::abort();
  }
  std::vector<TracedCall> calls() const {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = ::pread(descriptor(), chunk, sizeof chunk, offset)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      offset += got;
    }
    return testing::parseTrace(text);
  }

 private:
  std::FILE* file_;
};

struct CaseRun {
  ChildOutcome outcome;
  std::vector<TracedCall> calls;
};

CaseRun runCase(bool extraction, TraceFile& trace, int failingCall,
                Fault fault) {
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  faulty.failCall(failingCall, fault.code, fault.kind);
  // Of a failing run, only the failing call is traced, to be compared with
  // the clean run's call of that number.
  TracingFileSystem traced(faulty, trace.descriptor(),
                           static_cast<std::size_t>(failingCall));
  trace.clear();
  CaseRun run;
  run.outcome = testing::runInChild(traced, [extraction](Platform& platform) {
    std::vector<std::string_view> arguments = {kTextName, kTagName};
    if (extraction) arguments = {"/X", kTagName, kTextName};
    runQuipstow(platform, arguments);
  });
  run.calls = trace.calls();
  return run;
}

// The tag file of an import that failed after its k-th appended record:
// the old header or the one written back, the old whole records, the first
// k new ones, and the old trailing bytes while no append was tried. A failed
// append leaves whole records only.
std::string importedTag(const SweepSubject& subject, std::size_t appended,
                        bool headerWritten, bool appendFailed = false) {
  const std::string& clean = *subject.cleanTag;
  std::string header = subject.state.tag
                           ? subject.state.tag->substr(0, model::kRecord)
                           : model::tagHeader(-1);
  if (headerWritten) header = clean.substr(0, model::kRecord);
  std::size_t oldRecords =
      subject.state.tag ? subject.state.tag->size() / model::kRecord : 1;
  std::string bytes =
      header + clean.substr(model::kRecord,
                            (oldRecords - 1 + appended) * model::kRecord);
  if (appended == 0 && !appendFailed && subject.state.tag) {
    bytes += subject.state.tag->substr(oldRecords * model::kRecord);
  }
  return bytes;
}

std::size_t appendsBefore(const SweepSubject& subject, std::size_t index) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (subject.steps[i] == Step::kAppendTagLine) ++count;
  }
  return count;
}

std::uint64_t textBytesWrittenBefore(const SweepSubject& subject,
                                     std::size_t index) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (subject.cleanCalls[i].operation == "write") {
      bytes += subject.cleanCalls[i].size;
    }
  }
  return bytes;
}

Expected cleanOutcome(const SweepSubject& subject) {
  Expected expected;
  expected.text = {subject.cleanText};
  expected.tag = {subject.cleanTag};
  return expected;
}

Expected expectImport(const SweepSubject& subject, std::size_t index,
                      Fault fault) {
  const StartingState& state = subject.state;
  Step step = subject.steps[index];
  std::size_t appended = appendsBefore(subject, index);
  Expected expected;
  FileStates oldTag = {state.tag};
  switch (step) {
    case Step::kProbeInputOpen:
      expected = failing(std::string(kTextName) + " not found.\r\n", 1);
      expected.tag = oldTag;
      break;
    case Step::kProbeInputClose:  // left pending, taken after the open
    case Step::kOpenTextForReading:
      expected = failing("", fault.code);
      expected.tag = oldTag;
      break;
    case Step::kTagOpen:
      // "Not found" sends the store to create the file, which then finds
      // the name taken (or really free) and goes on with the file there is.
      if (fault.code == io_code::kFileNotFound) return cleanOutcome(subject);
      expected = failing("", 2);
      expected.tag = oldTag;
      break;
    case Step::kTagCreate:
      expected = failing("", 2);
      expected.tag = {std::nullopt};
      break;
    case Step::kTagCreateWrite:
    case Step::kTagPublish:
      expected = failing(kGeneralFileError, 101);
      expected.tag = {std::nullopt};
      break;
    case Step::kTagLock:
      expected = failing(kGeneralFileError, 101);
      expected.tag = oldTag;
      break;
    case Step::kTagSize:
    case Step::kTagReadHeader:
    case Step::kTagReadCurrent:
      expected = failing(kIncompatible, 547);
      expected.tag = oldTag;
      break;
    case Step::kTextReadAtLineStart:
      // Taken as the end of the text; closeTagFile writes the header back,
      // then reports the failure it finds pending.
      expected = failing(kGeneralFileError, 101);
      expected.tag = {importedTag(subject, appended, true)};
      break;
    case Step::kTextReadInLine:
      expected = failing("", fault.code);
      expected.tag = {importedTag(subject, appended, false)};
      break;
    case Step::kAppendTagLine:
      expected = failing(kGeneralFileError, 101);
      expected.tag = {importedTag(subject, appended, false, true)};
      break;
    case Step::kCloseTagWrite:
      expected = failing(kGeneralFileError, 101);
      expected.tag = {importedTag(subject, appended, false)};
      // Half a header holds bytes 7 and 8, the only ones that change.
      if (fault.kind == FaultKind::kShortTransfer) {
        expected.tag.push_back(subject.cleanTag);
      }
      break;
    case Step::kCloseTagClose:
      expected = failing(kGeneralFileError, 101);
      expected.tag = {subject.cleanTag};
      break;
    case Step::kCloseText:
      expected = failing("", fault.code);
      expected.tag = {subject.cleanTag};
      break;
    default:
      ADD_FAILURE() << "no import step " << static_cast<int>(step);
  }
  expected.text = {state.text};  // the import never changes its text
  return expected;
}

Expected expectExtraction(const SweepSubject& subject, std::size_t index,
                          Fault fault) {
  const StartingState& state = subject.state;
  Step step = subject.steps[index];
  const std::string& lines = subject.extractedText;
  std::string opened = state.text ? model::cutForAppending(*state.text) : "";
  std::uint64_t passedOn = textBytesWrittenBefore(subject, index);
  std::uint64_t half = subject.cleanCalls[index].size / 2;
  std::string openedWithFlushed = opened + lines.substr(0, passedOn);
  FileStates oldTag = {state.tag};
  FileStates oldText = {state.text};
  Expected expected;
  switch (step) {
    case Step::kProbeInputOpen:
      expected = failing(std::string(kTagName) + " not found.\r\n", 1);
      expected.text = oldText;
      expected.tag = oldTag;
      return expected;
    case Step::kProbeInputClose:
      // Left pending. Probing a missing text file takes and drops it; an
      // existing one is opened for appending, and then the code is taken.
      if (!state.text) return cleanOutcome(subject);
      expected = failing("", fault.code);
      expected.text = {opened};
      expected.tag = oldTag;
      return expected;
    case Step::kProbeOutputOpen: {
      // The text file counts as missing and is created, so emptied.
      Expected created = cleanOutcome(subject);
      created.text = {lines};
      return created;
    }
    case Step::kProbeOutputClose:
      expected = failing("", fault.code);
      expected.text = {opened};
      expected.tag = oldTag;
      return expected;
    case Step::kOpenTextForWriting:
    case Step::kPrepareAppending:
      expected = failing("", fault.code);
      expected.text = oldText;
      expected.tag = oldTag;
      return expected;
    case Step::kPrepareCreating:
      // The open that these steps follow has made the file already.
      expected = failing("", fault.code);
      expected.text = {oldText[0], ""};
      expected.tag = oldTag;
      return expected;
    case Step::kTagOpen:
      if (fault.code == io_code::kFileNotFound) return cleanOutcome(subject);
      expected = failing("", 2);
      expected.text = {opened};
      expected.tag = oldTag;
      return expected;
    case Step::kTagLock:
      expected = failing(kGeneralFileError, 101);
      expected.text = {opened};
      expected.tag = oldTag;
      return expected;
    case Step::kTagSize:
    case Step::kTagReadHeader:
    case Step::kTagReadCurrent:
      expected = failing(kIncompatible, 547);
      expected.text = {opened};
      expected.tag = oldTag;
      return expected;
    case Step::kReadTagLine:
      expected = failing(kIncompatible, 547);
      expected.text = {openedWithFlushed};
      expected.tag = oldTag;
      return expected;
    case Step::kTextFlushInLoop:
      expected = failing("", fault.code);
      expected.text = {openedWithFlushed};
      if (fault.kind == FaultKind::kShortTransfer) {
        expected.text = {opened + lines.substr(0, passedOn + half)};
      }
      expected.tag = oldTag;
      return expected;
    case Step::kCloseTagWrite:
      expected = failing(kGeneralFileError, 101);
      expected.text = {openedWithFlushed};
      expected.tag = oldTag;
      if (fault.kind == FaultKind::kShortTransfer) {
        expected.tag.push_back(subject.cleanTag);
      }
      return expected;
    case Step::kCloseTagClose:
      // The text file is never closed, so its buffered lines are lost.
      expected = failing(kGeneralFileError, 101);
      expected.text = {openedWithFlushed};
      expected.tag = {subject.cleanTag};
      return expected;
    case Step::kCloseTextFlush:
      expected = failing("", fault.code);
      expected.text = {openedWithFlushed};
      if (fault.kind == FaultKind::kShortTransfer) {
        expected.text = {opened + lines.substr(0, passedOn + half)};
      }
      expected.tag = {subject.cleanTag};
      return expected;
    case Step::kCloseText:
      expected = failing("", fault.code);
      expected.text = {subject.cleanText};
      expected.tag = {subject.cleanTag};
      return expected;
    default:
      ADD_FAILURE() << "no extraction step " << static_cast<int>(step);
      return expected;
  }
}

std::string shown(const std::optional<std::string>& state) {
  if (!state) return "(no file)";
  std::string text;
  for (char byte : *state) {
    auto c = static_cast<unsigned char>(byte);
    if (c >= 32 && c < 127) {
      text += byte;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text.size() > 400 ? text.substr(0, 400) + "..." : text;
}

bool isOneOf(const std::optional<std::string>& actual,
             const FileStates& states) {
  for (const auto& state : states) {
    if (state == actual) return true;
  }
  return false;
}

std::string describeStates(const FileStates& states) {
  std::string text;
  for (const auto& state : states) text += "\n    " + shown(state);
  return text;
}

// Checks the invariants that hold whatever failed: a tag file is always
// whole records, apart from the trailing bytes of a file that had them and
// that no record has gone over since.
void checkRecordsWhole(const std::optional<std::string>& tag,
                       const StartingState& state, const std::string& where) {
  if (!tag) return;
  bool wholeRecords = tag->size() % model::kRecord == 0;
  bool oldTrailing = state.tag && tag->size() == state.tag->size();
  EXPECT_TRUE(wholeRecords || oldTrailing)
      << where << ": tag file of " << tag->size() << " bytes";
}

void checkCase(const SweepSubject& subject, std::size_t index, Fault fault,
               const CaseRun& run) {
  const TracedCall& call = subject.cleanCalls[index];
  std::string where = subject.state.name + ", call " +
                      std::to_string(index + 1) + " (" + describe(call) +
                      ") failing with " + std::to_string(fault.code) +
                      (fault.kind == FaultKind::kShortTransfer ? " short" : "");
  // The run must have reached the same call as the clean run did.
  ASSERT_EQ(run.calls.size(), 1u) << where;
  ASSERT_EQ(run.calls[0].operation, call.operation) << where;
  ASSERT_EQ(run.calls[0].file, call.file) << where;

  Expected expected = subject.extraction
                          ? expectExtraction(subject, index, fault)
                          : expectImport(subject, index, fault);
  EXPECT_EQ(run.outcome.signal, 0) << where;
  EXPECT_EQ(run.outcome.console, expected.console) << where;
  EXPECT_EQ(run.outcome.exitStatus, expected.status) << where;

  std::optional<std::string> text = fileState(kTextName);
  std::optional<std::string> tag = fileState(kTagName);
  EXPECT_TRUE(isOneOf(text, expected.text))
      << where << "\n  text file: " << shown(text)
      << "\n  expected one of:" << describeStates(expected.text);
  EXPECT_TRUE(isOneOf(tag, expected.tag))
      << where << "\n  tag file: " << shown(tag)
      << "\n  expected one of:" << describeStates(expected.tag);
  checkRecordsWhole(tag, subject.state, where);
  EXPECT_EQ(fileState(kBystanderName), kBystanderBytes) << where;
  std::set<std::string> allowed = {kTextName, kTagName, kBystanderName};
  for (const std::string& entry : directoryEntries()) {
    EXPECT_TRUE(allowed.count(entry)) << where << ": left behind " << entry;
  }
}

struct SweepCount {
  int calls = 0;
  int failable = 0;
  int cases = 0;
};

SweepCount sweep(bool extraction, const StartingState& state) {
  ScopedTempDir dir;
  TraceFile trace;
  SweepSubject subject;
  subject.extraction = extraction;
  subject.state = state;

  layOut(state);
  CaseRun clean = runCase(extraction, trace, 0, {});
  EXPECT_EQ(clean.outcome.exitStatus, 0) << state.name;
  EXPECT_EQ(clean.outcome.console, "") << state.name;
  subject.cleanCalls = clean.calls;
  subject.cleanText = fileState(kTextName);
  subject.cleanTag = fileState(kTagName);
  if (extraction) {
    subject.extractedText =
        model::listing(model::viewTagFile(state.tag.value_or("")).lines);
  }
  subject.steps = extraction
                      ? extractionSteps(clean.calls)
                      : importSteps(clean.calls, state.text.value_or(""));

  SweepCount count;
  count.calls = static_cast<int>(clean.calls.size());
  for (std::size_t index = 0; index < clean.calls.size(); ++index) {
    std::vector<Fault> faults = faultsFor(clean.calls[index].operation);
    if (!faults.empty()) ++count.failable;
    for (Fault fault : faults) {
      layOut(state);
      CaseRun run =
          runCase(extraction, trace, static_cast<int>(index + 1), fault);
      checkCase(subject, index, fault, run);
      ++count.cases;
      if (::testing::Test::HasFatalFailure()) return count;
    }
  }
  return count;
}

std::string tagFile(std::int16_t current,
                    const std::vector<std::string>& lines) {
  std::string bytes = model::tagHeader(current);
  for (const std::string& line : lines) bytes += model::tagRecord(line);
  return bytes;
}

// Text of `count` numbered lines of `length` characters.
std::string numberedText(int count, std::size_t length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(length, 'x');
    text += line + "\r\n";
  }
  return text;
}

// Enough tag lines to give more than one text buffer of 64 KiB.
std::vector<std::string> blockOfTagLines() {
  return model::importedLines(numberedText(1200, model::kTagLineLimit));
}

struct SweepParam {
  const char* id;
  bool extraction;
  StartingState state;
};

std::vector<SweepParam> sweepParams() {
  std::string sixty(60, 's');
  std::string threeLines = tagFile(1, {"A", "BB", "CCC"});
  std::string foreignTag = "NOTAG" + std::string(59, '\x07') +
                           model::tagRecord("old") + std::string(10, 'T');
  return {
      {"ImportWithoutTagFile",
       false,
       {"no tag file", "AB\r\n\r\nCD\r\n" + sixty + "\r\nEF", std::nullopt}},
      {"ImportIntoTagFileWithLines",
       false,
       {"a tag file with lines", "X\r\nY\r\n", threeLines}},
      {"ImportIntoForeignTagFile",
       false,
       {"a foreign tag file with trailing bytes", "P\rQ\nR\r\n\x1aZZ\r\n",
        foreignTag}},
      {"ImportOfEmptyText", false, {"an empty text", "", tagFile(0, {"A"})}},
      // Lines of 500 characters: the second block starts inside a line.
      {"ImportOfTextReadInBlocks",
       false,
       {"a text read in blocks", numberedText(140, 500), tagFile(-1, {})}},
      {"ExtractionWithoutTextFile",
       true,
       {"no text file", std::nullopt, threeLines}},
      {"ExtractionOntoTextWithMark",
       true,
       {"a text file with a mark to cut",
        "X\r\n\x1a"
        "after",
        threeLines}},
      {"ExtractionOfHeaderOnly",
       true,
       {"a text file without a mark, a tag file without lines", "X",
        tagFile(-1, {})}},
      {"ExtractionWrittenInBlocks",
       true,
       {"lines written in blocks", "HEAD\r\n\x1a",
        tagFile(5, blockOfTagLines())}},
  };
}

void PrintTo(const SweepParam& param, std::ostream* out) { *out << param.id; }

class FaultSweepTest : public ::testing::TestWithParam<SweepParam> {};

TEST_P(FaultSweepTest, EveryFailingCallEndsAsTheFailureTablesSay) {
  const SweepParam& param = GetParam();
  SweepCount count = sweep(param.extraction, param.state);
  std::cout << "[ sweep    ] " << (param.extraction ? "extraction" : "import")
            << ", " << param.state.name << ": " << count.calls
            << " calls in the clean run, " << count.failable
            << " of them failable, " << count.cases << " fault cases\n";
  RecordProperty("calls", count.calls);
  RecordProperty("failable_calls", count.failable);
  RecordProperty("cases", count.cases);
}

INSTANTIATE_TEST_SUITE_P(
    States, FaultSweepTest, ::testing::ValuesIn(sweepParams()),
    [](const ::testing::TestParamInfo<SweepParam>& instance) {
      return std::string(instance.param.id);
    });

}  // namespace
}  // namespace quipstow
