// Fails every file call of whole runs, one at a time, and judges each run by
// what must hold whatever failed, not by which step failed: the exit status
// is one of the program's codes, the console is that code's message and
// failure line, and the files are left in one of the states a failure may
// leave them in. A clean run first tells how many calls there are; then for
// every call number and every fault that means something at that call, a
// fresh copy of the starting files goes through a run whose n-th call fails,
// once or from then on. The same is done a level lower, with every system
// call that the platform's file services make (POSIX or Windows), and, in
// the POSIX suite, with every DOS call of the DOS file services over a DOS
// held in memory. The exact outcome of each step is told by the failure
// tables of the store and of the conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "format_model.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#ifdef _WIN32
#include "support/windows_call_faults.h"
#else
#include "dos/dos_in_memory.h"
#include "platform/dos/dos_file_system.h"
#include "support/system_call_faults.h"
#endif

namespace quipstow {
namespace {

using testing::FaultKind;
using testing::FaultyFileSystem;
using testing::fileBytesIfAny;
using testing::InProcessRun;
using testing::NativeFileSystem;
using testing::ScopedTempDir;
#ifdef _WIN32
using SystemCall = WindowsCall;
using SystemCallFaults = testing::WindowsCallFaults;
using SystemError = DWORD;
#else
using testing::SystemCall;
using testing::SystemCallFaults;
using SystemError = int;
#endif

constexpr const char* kTextName = "TEXT.TXT";
constexpr const char* kTagName = "TAGS.TAG";
constexpr const char* kBystanderName = "OTHER.TXT";
constexpr std::string_view kBystanderBytes = "left alone\r\n";

// How the chosen call fails: once, or from then on as a device that stays
// broken. A short transfer moves half of the bytes and reports the code
// that the platform gives for it.
struct Fault {
  IoCode code;
  FaultKind kind = FaultKind::kError;
  bool lasting = false;
};

// The faults that mean something at a call: a refused or failing open, a
// device failure, and a short transfer wherever bytes move; each device
// failure once and for good.
std::vector<Fault> faultsFor(std::string_view entry) {
  constexpr FaultKind kShort = FaultKind::kShortTransfer;
  std::string_view operation = entry.substr(0, entry.find(' '));
  std::vector<Fault> faults;
  if (operation == "openExisting") {
    faults = {{io_code::kFileNotFound}, {io_code::kAccessDenied}};
  } else if (operation == "openForWriting" ||
             operation == "createUnpublished" || operation == "publish") {
    faults = {{io_code::kAccessDenied}};
  } else if (operation == "readAt") {
    faults = {{io_code::kShortRead, kShort}};
  } else if (operation == "writeAt" || operation == "write") {
    faults = {{io_code::kShortWrite, kShort}};
  }
  IoCode device = operation.starts_with("read")    ? io_code::kReadFault
                  : operation.starts_with("write") ? io_code::kWriteFault
                  : operation.starts_with("open")  ? io_code::kDriveNotReady
                                                   : io_code::kGeneralFailure;
  faults.push_back({device});
  faults.push_back({device, FaultKind::kError, true});
  return faults;
}

std::string failureLine(unsigned code) {
  return "Error " + std::to_string(code) + " halting!\r\n";
}

// The consoles a run may show that ended with `status`, when `fault` was
// the failure it met: the program's own codes with their messages, or the
// fault's code on a step of the text file.
std::set<std::string> consolesFor(int status, IoCode fault,
                                  std::string_view inputName) {
  std::set<std::string> consoles;
  if (status == 0) consoles.insert("");
  if (status == 1) {
    consoles.insert(std::string(inputName) + " not found.\r\n" +
                    failureLine(1));
  }
  if (status == 2) consoles.insert(failureLine(2));
  if (status == 101) {
    consoles.insert("General file error.\r\n" + failureLine(101));
  }
  if (status == 547 % 256) {
    consoles.insert("Incompatible tag file.\r\n" + failureLine(547));
  }
  if (status == fault % 256) consoles.insert(failureLine(fault));
  return consoles;
}

// A starting state: the files in the working directory before the run.
struct StartingState {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> tag;
};

struct Subject {
  bool extraction = false;
  StartingState state{};
  std::vector<std::string> cleanCalls{};
  std::optional<std::string> cleanTag{};
  std::optional<std::string> cleanText{};
  std::vector<std::string> newLines{};  // what the import appends
  std::string listing{};                // what the extraction writes
};

void layOut(const StartingState& state) {
  for (const std::string& name : testing::directoryEntries()) {
    std::remove(name.c_str());
  }
  testing::writeFileBytes(kBystanderName, kBystanderBytes);
  if (state.text) testing::writeFileBytes(kTextName, *state.text);
  if (state.tag) testing::writeFileBytes(kTagName, *state.tag);
}

InProcessRun runCase(bool extraction, int failingCall, Fault fault) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  if (fault.lasting) {
    files.failFrom(failingCall, fault.code, fault.kind);
  } else {
    files.failCall(failingCall, fault.code, fault.kind);
  }
  if (extraction)
    return runProgramInProcess(files, {"/X", kTagName, kTextName});
  return runProgramInProcess(files, {kTextName, kTagName});
}

// Why a tag file may not be left so, or "" when it may: absent, unchanged,
// or its old header with the old or the clean run's current index, its old
// tag lines followed by the first of the new ones, and bytes short of a
// record after them.
std::string tagFileFault(const std::optional<std::string>& tag,
                         const Subject& subject) {
  const std::optional<std::string>& old = subject.state.tag;
  if (!tag) return old ? "removed" : "";
  if (tag == old) return "";
  if (model::viewTagFile(*tag).refused) {
    return "changed, and it can no longer be read";
  }
  return model::appendedTagFileFault(
      *tag, old, model::storedCurrentIndex(subject.cleanTag.value_or("")),
      subject.newLines);
}

// Why the extraction's text file may not be left so, or "" when it may:
// unchanged, or its old content, cut at its mark or not, followed by the
// first bytes of the listing. Never emptied: even a text whose probe failed,
// and that so counts as missing, is added to where the create finds it.
std::string extractedTextFault(const std::optional<std::string>& text,
                               const Subject& subject) {
  const std::optional<std::string>& old = subject.state.text;
  if (text == old) return "";
  if (!text) return "removed";
  if (model::isAppendedText(*text, old.value_or(""), subject.listing)) {
    return "";
  }
  return "not its old content followed by the first of the listing";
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

// Where the files of a run are: on this host's disk, in the working
// directory, or on a DOS held in memory.
struct FilesSeen {
  std::function<std::optional<std::string>(const std::string&)> bytes;
  std::function<std::set<std::string>()> entries;
};

FilesSeen onDisk() {
  return {fileBytesIfAny, [] { return testing::directoryEntries(); }};
}

// Judges the run by its console and the files it left, whatever failed: a
// run that met a failure with one of `codes` may show that code or one of
// the program's own. Where `strayAllowed`, the removal of a file failed and
// that file may stay behind, as it would after a crash: a tag file that was
// being filled under its name may stay with the first bytes of its header.
void checkOutcome(const Subject& subject, const std::string& where,
                  const InProcessRun& run, const std::vector<IoCode>& codes,
                  bool strayAllowed, const FilesSeen& seen = onDisk()) {
  std::string_view inputName = subject.extraction ? kTagName : kTextName;
  std::set<std::string> consoles;
  for (IoCode code : codes) {
    consoles.merge(consolesFor(run.exitStatus, code, inputName));
  }
  EXPECT_TRUE(consoles.count(run.console))
      << where << ": status " << run.exitStatus << " with the console\n"
      << run.console;

  std::optional<std::string> text = seen.bytes(kTextName);
  std::optional<std::string> tag = seen.bytes(kTagName);
  std::string tagFault = tagFileFault(tag, subject);
  if (strayAllowed && !subject.state.tag && tag &&
      model::tagHeader(-1).starts_with(*tag)) {
    tagFault = "";
  }
  EXPECT_EQ(tagFault, "") << where << "\n  tag file: " << shown(tag);
  if (subject.extraction) {
    EXPECT_EQ(extractedTextFault(text, subject), "")
        << where << "\n  text file: " << shown(text);
  } else {
    EXPECT_EQ(text, subject.state.text) << where << ": the text changed";
  }
  EXPECT_EQ(seen.bytes(kBystanderName), kBystanderBytes) << where;
  // A run that reports success did all of its work, whatever it met.
  if (run.exitStatus == 0) {
    EXPECT_EQ(tag, subject.cleanTag)
        << where << ": ended well, tag file " << shown(tag);
    EXPECT_EQ(text, subject.cleanText)
        << where << ": ended well, text file " << shown(text);
  }
  if (!strayAllowed) {
    std::set<std::string> allowed = {kTextName, kTagName, kBystanderName};
    for (const std::string& entry : seen.entries()) {
      EXPECT_TRUE(allowed.count(entry)) << where << ": left behind " << entry;
    }
  }
}

void checkCase(const Subject& subject, std::size_t number, Fault fault,
               const InProcessRun& run) {
  const std::string& call = subject.cleanCalls[number - 1];
  std::string where =
      subject.state.name + ", call " + std::to_string(number) + " (" + call +
      ") failing with " + std::to_string(fault.code) +
      (fault.kind == FaultKind::kShortTransfer ? " short" : "") +
      (fault.lasting ? " from then on" : "");
  // The run must have reached the same call as the clean run did.
  ASSERT_GE(run.calls.size(), number) << where;
  ASSERT_EQ(run.calls[number - 1], call) << where;
  // A failing close gives the file up all the same, and an unpublished one
  // with it: no temporary file stays behind.
  checkOutcome(subject, where, run, {fault.code}, false);
  // A failing run puts nothing more on the disk than the system does.
  if (run.exitStatus != 0) {
    EXPECT_EQ(std::find(run.calls.begin() + static_cast<std::ptrdiff_t>(number),
                        run.calls.end(), "makeDurable"),
              run.calls.end())
        << where << ": synced a file after the failure";
  }
}

// A system call that fails with an error of the system's, once or from then
// on, or a transfer cut short, or a call that a signal interrupted (EINTR).
struct SystemCallFault {
  SystemError error;
  bool lasting = false;
  bool shortened = false;
  bool interrupted = false;
};

// A way of creating a tag file, as the file system leaves it: the calls that
// it lacks, each failing every time with its error.
struct CreationWay {
  std::string name;
  std::vector<std::pair<SystemCall, SystemError>> lacking;
};

#ifdef _WIN32
constexpr SystemError kDeviceError = ERROR_GEN_FAILURE;
constexpr SystemError kDiskFull = ERROR_DISK_FULL;

bool writesBytes(SystemCall call) { return call == SystemCall::writeFile; }
bool removesAFile(SystemCall call) { return call == SystemCall::deleteFile; }

// No signal interrupts a Windows call; ReadFile and WriteFile may move fewer
// bytes than asked, and the file services go on with the rest.
bool isRetried(SystemCall) { return false; }
bool isTransfer(SystemCall call) {
  return call == SystemCall::readFile || call == SystemCall::writeFile;
}

// A new tag file gets its name one way alone: a temporary file moved to it.
std::vector<CreationWay> creationWays() { return {{"", {}}}; }
#else
constexpr SystemError kDeviceError = EIO;
constexpr SystemError kDiskFull = ENOSPC;

bool writesBytes(SystemCall call) {
  return call == SystemCall::write || call == SystemCall::pwrite;
}
bool removesAFile(SystemCall call) { return call == SystemCall::unlink; }
bool removesAFile(DosCall call) { return call == DosCall::deleteFile; }

// The calls that the file services make again when a signal interrupts
// them (EINTR), and the transfers that they go on with when one moves fewer
// bytes than asked.
bool isRetried(SystemCall call) {
  switch (call) {
    case SystemCall::open:
    case SystemCall::close:
    case SystemCall::read:
    case SystemCall::write:
    case SystemCall::pread:
    case SystemCall::pwrite:
    case SystemCall::ftruncate:
    case SystemCall::fsync:
    case SystemCall::flock:
      return true;
    default:
      return false;
  }
}

bool isTransfer(SystemCall call) {
  return call == SystemCall::read || call == SystemCall::write ||
         call == SystemCall::pread || call == SystemCall::pwrite;
}

// Every way a new tag file gets its name: linking an unnamed file, naming a
// temporary file, filling the final name.
std::vector<CreationWay> creationWays() {
  return {
      {"", {}},
      {" without unnamed files", {{SystemCall::openUnnamed, EOPNOTSUPP}}},
      {" without unnamed files or links",
       {{SystemCall::openUnnamed, EOPNOTSUPP},
        {SystemCall::link, EPERM},
        {SystemCall::renameWithoutReplacing, EINVAL}}},
  };
}
#endif

// What a system call's failure may reach the user as.
std::vector<IoCode> codesFor(SystemCallFault fault) {
  if (fault.error == kDiskFull) return {io_code::kShortWrite};
  return {io_code::kWriteFault, io_code::kReadFault, io_code::kGeneralFailure};
}

// The faults that mean something at a system call: a device error at any,
// once and for good, and a full disk where bytes are written.
std::vector<SystemCallFault> systemCallFaultsFor(SystemCall call) {
  std::vector<SystemCallFault> faults = {{kDeviceError}, {kDeviceError, true}};
  if (writesBytes(call)) faults.push_back({kDiskFull});
  return faults;
}

InProcessRun runWithSystemCallFault(bool extraction, const CreationWay& way,
                                    int failingCall, SystemCallFault fault,
                                    std::vector<SystemCall>& log) {
  SystemCallFaults faults;
  for (auto [call, error] : way.lacking) faults.failEvery(call, error);
  if (fault.shortened) {
    faults.shortenNumber(failingCall);
  } else if (fault.lasting) {
    faults.failFrom(failingCall, fault.error);
  } else {
    faults.failNumber(failingCall, fault.error);
  }
  NativeFileSystem native(faults.calls());
  FaultyFileSystem files(native);
  InProcessRun run =
      extraction ? runProgramInProcess(files, {"/X", kTagName, kTextName})
                 : runProgramInProcess(files, {kTextName, kTagName});
  log = faults.log();
  return run;
}

// Whether a removal failed, from call `number` on: the file it was to
// remove may stay.
template <typename Call>
bool removalCallFailed(const std::vector<Call>& log, std::size_t number,
                       bool lasting) {
  std::size_t last = lasting ? log.size() : number;
  for (std::size_t at = number; at <= last; ++at) {
    if (removesAFile(log[at - 1])) return true;
  }
  return false;
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> filesHere() {
  std::map<std::string, std::string> files;
  for (const std::string& entry : testing::directoryEntries()) {
    files[entry] = fileBytesIfAny(entry).value_or("");
  }
  return files;
}

// What call `number` of a run may meet: the failures that mean something
// there, and, where the file services repeat it or go on with it, an
// interruption by a signal (EINTR) and a transfer cut short. Inside a run of
// calls of one kind (the records of an extraction, one after the other) the
// same loop of the code makes each, so its first and last show that loop.
std::vector<SystemCallFault> everyFaultAt(const std::vector<SystemCall>& log,
                                          std::size_t number) {
  SystemCall call = log[number - 1];
  std::vector<SystemCallFault> faults = systemCallFaultsFor(call);
  if (number > 1 && number < log.size() && log[number - 2] == call &&
      log[number] == call) {
    return faults;
  }
  if (isRetried(call)) faults.push_back({EINTR, false, false, true});
  if (isTransfer(call)) faults.push_back({0, false, true});
  return faults;
}

std::string describe(SystemCallFault fault) {
  if (fault.shortened) return "cut short";
  if (fault.interrupted) return "interrupted";
  return "failing with error " + std::to_string(fault.error) +
         (fault.lasting ? " from then on" : "");
}

// A failure must end as a failure may; an interrupted call or a transfer
// cut short must end as the clean run did, with the same bytes in every file.
int systemCallSweep(const Subject& subject, const CreationWay& way) {
  std::vector<SystemCall> clean;
  layOut(subject.state);
  InProcessRun cleanRun =
      runWithSystemCallFault(subject.extraction, way, 0, {0}, clean);
  EXPECT_EQ(cleanRun.exitStatus, 0) << subject.state.name << way.name;
  const std::map<std::string, std::string> cleanFiles = filesHere();
  int cases = 0;
  for (std::size_t number = 1; number <= clean.size(); ++number) {
    for (SystemCallFault fault : everyFaultAt(clean, number)) {
      layOut(subject.state);
      std::vector<SystemCall> log;
      InProcessRun run = runWithSystemCallFault(
          subject.extraction, way, static_cast<int>(number), fault, log);
      std::string where = subject.state.name + way.name + ", system call " +
                          std::to_string(number) + " (" +
                          std::string(testing::nameOf(clean[number - 1])) +
                          ") " + describe(fault);
      ++cases;
      EXPECT_GE(log.size(), number) << where;
      if (log.size() < number || log[number - 1] != clean[number - 1]) {
        ADD_FAILURE() << where << ": the run took another way to that call";
        return cases;
      }
      if (fault.shortened || fault.interrupted) {
        EXPECT_EQ(run.exitStatus, 0) << where << "\n" << run.console;
        EXPECT_EQ(run.console, "") << where;
        EXPECT_TRUE(filesHere() == cleanFiles) << where;
      } else {
        checkOutcome(subject, where, run, codesFor(fault),
                     removalCallFailed(log, number, fault.lasting));
      }
      if (::testing::Test::HasFailure()) return cases;
    }
  }
  return cases;
}

#ifndef _WIN32
// The DOS calls of the DOS file services, each failing in turn on a DOS held
// in memory: with a device failure (error 83 once the critical-error
// handler answered Fail), once and for good; refused where a file is named,
// as a read-only file or a directory is; and, on a full disk, a write that
// moves only part of its bytes.
using testing::DosError;
using testing::DosInMemory;

struct DosCallFault {
  DosError error;
  bool lasting = false;
  bool diskFull = false;
};

// The general failure's device-error number.
constexpr std::uint8_t kDosGeneralFailureDevice = 12;

bool namesAFile(DosCall call) {
  return call == DosCall::openFile || call == DosCall::createNewFile ||
         call == DosCall::renameFile || call == DosCall::deleteFile;
}

std::vector<DosCallFault> dosCallFaultsAt(DosCall call) {
  DosError device = testing::deviceFailure(kDosGeneralFailureDevice);
  std::vector<DosCallFault> faults = {{device}, {device, true}};
  if (namesAFile(call)) faults.push_back({{testing::kDosAccessDenied}});
  if (call == DosCall::writeFile) faults.push_back({{}, false, true});
  return faults;
}

std::vector<IoCode> codesFor(DosCallFault fault) {
  if (fault.diskFull) return {io_code::kShortWrite};
  if (fault.error.extended == testing::kDosAccessDenied) {
    return {io_code::kAccessDenied};
  }
  return {io_code::kGeneralFailure};
}

std::string describe(DosCallFault fault) {
  if (fault.diskFull) return "on a full disk";
  return "failing with error " + std::to_string(fault.error.extended) +
         (fault.lasting ? " from then on" : "");
}

FilesSeen onDos(const DosInMemory& dos) {
  return {[&dos](const std::string& name) { return dos.fileBytes(name); },
          [&dos] { return dos.names(); }};
}

InProcessRun runOnDos(const Subject& subject, DosInMemory& dos, int failingCall,
                      DosCallFault fault) {
  dos.putFile(kBystanderName, kBystanderBytes);
  if (subject.state.text) dos.putFile(kTextName, *subject.state.text);
  if (subject.state.tag) dos.putFile(kTagName, *subject.state.tag);
  if (fault.diskFull) {
    dos.shortenNumber(failingCall);
  } else if (fault.lasting) {
    dos.failFrom(failingCall, fault.error);
  } else {
    dos.failNumber(failingCall, fault.error);
  }
  DosFileSystem dosFiles(dos.calls());
  FaultyFileSystem files(dosFiles);
  return subject.extraction
             ? runProgramInProcess(files, {"/X", kTagName, kTextName})
             : runProgramInProcess(files, {kTextName, kTagName});
}

// A failure must end as a failure may, and leave no handle open; the clean
// run leaves the files that this host's clean run left.
int dosCallSweep(const Subject& subject) {
  std::vector<DosCall> clean;
  {
    DosInMemory dos;
    InProcessRun run = runOnDos(subject, dos, 0, {});
    EXPECT_EQ(run.exitStatus, 0) << subject.state.name << " on DOS";
    EXPECT_EQ(dos.fileBytes(kTagName), subject.cleanTag)
        << subject.state.name << " on DOS";
    EXPECT_EQ(dos.fileBytes(kTextName), subject.cleanText)
        << subject.state.name << " on DOS";
    clean = dos.log();
  }
  int cases = 0;
  for (std::size_t number = 1; number <= clean.size(); ++number) {
    for (DosCallFault fault : dosCallFaultsAt(clean[number - 1])) {
      DosInMemory dos;
      InProcessRun run =
          runOnDos(subject, dos, static_cast<int>(number), fault);
      std::string where = subject.state.name + ", DOS call " +
                          std::to_string(number) + " (" +
                          std::string(testing::nameOf(clean[number - 1])) +
                          ") " + describe(fault);
      ++cases;
      const std::vector<DosCall>& log = dos.log();
      if (log.size() < number || log[number - 1] != clean[number - 1]) {
        ADD_FAILURE() << where << ": the run took another way to that call";
        return cases;
      }
      checkOutcome(subject, where, run, codesFor(fault),
                   removalCallFailed(log, number, fault.lasting), onDos(dos));
      EXPECT_EQ(dos.openHandles(), 0) << where << ": a handle stays open";
      if (::testing::Test::HasFailure()) return cases;
    }
  }
  return cases;
}
#endif

// The call that follows the last one starting with `prefix`, or "".
std::string callAfterLastOf(const std::vector<std::string>& calls,
                            std::string_view prefix) {
  auto last = std::find_if(calls.rbegin(), calls.rend(), [&](const auto& c) {
    return c.starts_with(prefix);
  });
  if (last == calls.rend() || last == calls.rbegin()) return "";
  return *std::prev(last);
}

// A run that ends well puts every file it wrote on the disk before it closes
// it: the tag file once its header is back, an extraction's text after its
// last block.
void expectWrittenFilesSynced(const Subject& subject) {
  EXPECT_EQ(callAfterLastOf(subject.cleanCalls, "writeAt 0 64"), "makeDurable")
      << subject.state.name << ": the tag file";
  if (subject.extraction && !subject.listing.empty()) {
    EXPECT_EQ(callAfterLastOf(subject.cleanCalls, "write "), "makeDurable")
        << subject.state.name << ": the text";
  }
}

struct SweepCount {
  int calls = 0;
  int cases = 0;
  int systemCallCases = 0;
  int dosCallCases = 0;
};

SweepCount sweep(bool extraction, const StartingState& state) {
  ScopedTempDir dir;
  Subject subject{.extraction = extraction, .state = state};
  layOut(state);
  InProcessRun clean = runCase(extraction, 0, {io_code::kOk});
  EXPECT_EQ(clean.exitStatus, 0) << state.name;
  EXPECT_EQ(clean.console, "") << state.name;
  subject.cleanCalls = clean.calls;
  subject.cleanTag = fileBytesIfAny(kTagName);
  subject.cleanText = fileBytesIfAny(kTextName);
  if (extraction) {
    subject.listing =
        model::listing(model::viewTagFile(state.tag.value_or("")).lines);
  } else {
    subject.newLines = model::importedLines(state.text.value_or(""));
  }
  expectWrittenFilesSynced(subject);

  SweepCount count{.calls = static_cast<int>(clean.calls.size())};
  for (std::size_t number = 1; number <= clean.calls.size(); ++number) {
    for (Fault fault : faultsFor(clean.calls[number - 1])) {
      layOut(state);
      InProcessRun run = runCase(extraction, static_cast<int>(number), fault);
      checkCase(subject, number, fault, run);
      ++count.cases;
      if (::testing::Test::HasFatalFailure()) return count;
    }
  }
  // Only an import without a tag file creates one.
  bool creates = !extraction && !state.tag;
  for (const CreationWay& way : creationWays()) {
    if (!way.lacking.empty() && !creates) break;
    count.systemCallCases += systemCallSweep(subject, way);
    if (::testing::Test::HasFailure()) break;
  }
#ifndef _WIN32
  if (!::testing::Test::HasFailure())
    count.dosCallCases = dosCallSweep(subject);
#endif
  return count;
}

// Enough tag lines to give more than one text buffer of 128 KiB.
std::vector<std::string> blockOfTagLines() {
  return model::importedLines(
      tag_bytes::numberedText(2400, model::kTagLineLimit));
}

struct SweepParam {
  const char* id;
  bool extraction;
  StartingState state;
};

std::vector<SweepParam> sweepParams() {
  std::string sixty(60, 's');
  std::string threeLines = tag_bytes::tagFile(1, {"A", "BB", "CCC"});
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
      {"ImportOfEmptyText",
       false,
       {"an empty text", "", tag_bytes::tagFile(0, {"A"})}},
      // Lines of 500 characters: the second block starts inside a line.
      {"ImportOfTextReadInBlocks",
       false,
       {"a text read in blocks", tag_bytes::numberedText(280, 500),
        tag_bytes::tagFile(-1, {})}},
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
        tag_bytes::tagFile(-1, {})}},
      {"ExtractionWrittenInBlocks",
       true,
       {"lines written in blocks", "HEAD\r\n\x1a",
        tag_bytes::tagFile(5, blockOfTagLines())}},
  };
}

void PrintTo(const SweepParam& param, std::ostream* out) { *out << param.id; }

class FaultSweepTest : public ::testing::TestWithParam<SweepParam> {};

// The Windows suite runs under wine, where each of the 11000 runs of the
// sweep of lines written in blocks takes 20 ms; the conversion's blocks are
// swept in the POSIX suite, and the Windows layer's calls in the others.
bool tooLongHere(const SweepParam& param) {
#ifdef _WIN32
  return std::string_view(param.id) == "ExtractionWrittenInBlocks";
#else
  (void)param;
  return false;
#endif
}

TEST_P(FaultSweepTest, EveryFailingCallEndsWithACodeAndFilesThatMayBeSo) {
  const SweepParam& param = GetParam();
  if (tooLongHere(param)) {
    GTEST_SKIP() << "four minutes under wine; swept in the POSIX suite";
  }
  SweepCount count = sweep(param.extraction, param.state);
  std::cout << "[ sweep    ] " << (param.extraction ? "extraction" : "import")
            << ", " << param.state.name << ": " << count.calls
            << " calls in the clean run, " << count.cases << " fault cases, "
            << count.systemCallCases << " system call fault cases, "
            << count.dosCallCases << " DOS call fault cases\n";
  RecordProperty("calls", count.calls);
  RecordProperty("cases", count.cases);
  RecordProperty("systemCallCases", count.systemCallCases);
  RecordProperty("dosCallCases", count.dosCallCases);
}

INSTANTIATE_TEST_SUITE_P(
    States, FaultSweepTest, ::testing::ValuesIn(sweepParams()),
    [](const ::testing::TestParamInfo<SweepParam>& instance) {
      return std::string(instance.param.id);
    });

}  // namespace
}  // namespace quipstow
