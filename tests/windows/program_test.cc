// Runs of the whole program, quipstow.exe beside this test, started with a
// command line of the test's own making and its standard error in a file.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"
#include "support/usage_screen.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::makeReadOnly;
using testing::pathExists;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

constexpr std::string_view kUsageScreen = testing::kUsageScreenBytes;

constexpr const char* kWorkDirectory = "work";
constexpr const char* kStandardError = "stderr.out";
constexpr const char* kStandardOutput = "stdout.out";
// A run takes well under a second; a hung one fails the test instead.
constexpr DWORD kRunTimeoutMilliseconds = 60000;
// The break key is sent again and again until the run ends: one sent before
// the run shares the console is lost. One that comes before the run has
// taken the key over ends it as it ends any program, before it touched a
// file; then the run is started again.
constexpr DWORD kBreakRepeatMilliseconds = 200;
constexpr int kBreakAttempts = 3;
// A pressed import takes a fraction of a second, a few on a busy machine;
// one that has not ended within this is tried again, once.
constexpr DWORD kPressedRunMilliseconds = 10000;
constexpr int kPressAttempts = 2;
constexpr int kStartAttempts = 3;
// The code page of the names in the tests of OEM names: wine's and an
// English Windows' console code page.
constexpr UINT kUnitedStatesOemCodePage = 437;

struct ProgramOutcome {
  DWORD exitCode = 0;
  std::string console;  // standard error
  std::string standardOutput;
};

// Widens a text of ASCII characters.
std::wstring wide(std::string_view ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

std::wstring fullPath(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, path, nullptr);
  return std::wstring(path, length);
}

std::wstring programPath() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L'\\') + 1) + L"quipstow.exe";
}

// Makes `folder` with a copy of the program in it; the copy's full path.
std::wstring programCopy(const std::wstring& folder) {
  EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring copy = fullPath(folder + L"\\quipstow.exe");
  EXPECT_TRUE(CopyFileW(programPath().c_str(), copy.c_str(), TRUE));
  return copy;
}

std::wstring withForwardSlashes(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

// The files of names that the narrow helpers can't spell.
void writeWideNamedFile(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                        &put, nullptr));
  CloseHandle(file);
}

std::string readWideNamedFile(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "no such file";
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
    bytes.append(block, got);
  }
  CloseHandle(file);
  return bytes;
}

HANDLE inheritableFile(const char* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The test's own console, which the runs it starts share with it, so that
// the break key sent on it reaches them and no other program. (Wine, when it
// runs with no terminal, gives a process no console to send it on.) The
// test itself lets the key pass by.
class OwnConsole {
 public:
  OwnConsole() {
    keepStandardHandlesToItself();
    FreeConsole();
    made_ = AllocConsole() && SetConsoleCtrlHandler(letBreakPass, TRUE);
  }
  ~OwnConsole() {
    FreeConsole();
    SetConsoleCtrlHandler(letBreakPass, FALSE);
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool made() const { return made_; }

 private:
  // The console host that AllocConsole starts would inherit the test's
  // standard handles, the pipes of the runner, and hold them open for as
  // long as it stays, well after the test has ended.
  static void keepStandardHandlesToItself() {
    for (DWORD stream :
         {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    }
  }

  static BOOL WINAPI letBreakPass(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
  }

  bool made_ = false;
};

// Another run's lock, as far as a run can tell: an exclusive lock on every
// byte of the file, the byte that runs lock among them.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : file_(
            CreateFileA(path.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr)) {
    OVERLAPPED start = {};
    locked_ = file_ != INVALID_HANDLE_VALUE &&
              LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                         &start);
  }
  ~HeldLock() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool locked() const { return locked_; }

 private:
  HANDLE file_;
  bool locked_ = false;
};

// A named pipe of one instance, as a server makes it that serves one client
// at a time. `direction`: PIPE_ACCESS_INBOUND where the server reads what its
// client writes, PIPE_ACCESS_OUTBOUND or PIPE_ACCESS_DUPLEX.
class NamedPipe {
 public:
  NamedPipe(const char* suffix, DWORD direction, DWORD bufferBytes = 4096)
      : name_("\\\\.\\pipe\\quipstow-" + std::string(suffix) + "-" +
              std::to_string(GetCurrentProcessId())),
        clientAccess_(clientAccessFor(direction)),
        pipe_(CreateNamedPipeA(name_.c_str(), direction,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, bufferBytes,
                               bufferBytes, 0, nullptr)) {}
  ~NamedPipe() {
    endServing();
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

  // Waits for the client on a thread of its own and writes `text` to it;
  // then, where `disconnect`, waits until it has read it all and ends the
  // connection, else stays silent. The handle stays.
  void serve(std::string text, bool disconnect) {
    server_ = std::thread([this, text, disconnect] {
      if (!connect()) return;
      DWORD put = 0;
      WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &put,
                nullptr);
      if (!disconnect) return;
      FlushFileBuffers(pipe_);
      DisconnectNamedPipe(pipe_);
    });
  }

  // Waits for the client on a thread of its own and reads all it writes.
  void collect() {
    server_ = std::thread([this] {
      if (!connect()) return;
      char block[4096];
      DWORD got = 0;
      while (ReadFile(pipe_, block, sizeof block, &got, nullptr) && got > 0) {
        received_.append(block, got);
      }
    });
  }

  // What the client wrote, once it has closed its end.
  std::string received() {
    endServing();
    return received_;
  }

 private:
  static DWORD clientAccessFor(DWORD direction) {
    switch (direction) {
      case PIPE_ACCESS_INBOUND:
        return GENERIC_WRITE;
      case PIPE_ACCESS_OUTBOUND:
        return GENERIC_READ;
      default:
        return GENERIC_READ | GENERIC_WRITE;
    }
  }

  // Ends the server's thread once the run is over. A server still waiting
  // for its client, as it does when the run never opened the pipe, would
  // wait forever: the test comes as that client and leaves at once. Where
  // the run came, the one instance is taken and the open fails.
  void endServing() {
    if (!server_.joinable()) return;
    HANDLE client = CreateFileA(name_.c_str(), clientAccess_, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    server_.join();
  }

  bool connect() {
    return ConnectNamedPipe(pipe_, nullptr) ||
           GetLastError() == ERROR_PIPE_CONNECTED;
  }

  std::string name_;
  DWORD clientAccess_;
  HANDLE pipe_;
  std::thread server_;
  std::string received_;
};

// Every run works in its own folder, so the capture files stay out of it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(kWorkDirectory, nullptr));
  }

  static std::string inWork(const std::string& name) {
    return std::string(kWorkDirectory) + "\\" + name;
  }

  static std::wstring inWork(const std::wstring& name) {
    return wide(kWorkDirectory) + L"\\" + name;
  }

  // `arguments` is the text after the program's name, passed on untouched.
  ProgramOutcome run(const std::string& arguments, DWORD creationFlags = 0) {
    return runWide(wide(arguments), creationFlags);
  }

  ProgramOutcome runWide(const std::wstring& arguments,
                         DWORD creationFlags = 0) {
    std::wstring program = programPath();
    return runCommandLine(program, L"\"" + program + L"\" " + arguments,
                          creationFlags);
  }

  // Starts `program` with exactly `commandLine`, its name included.
  ProgramOutcome runCommandLine(const std::wstring& program,
                                const std::wstring& commandLine,
                                DWORD creationFlags = 0) {
    PROCESS_INFORMATION process = {};
    if (!start(program, commandLine, creationFlags, process)) {
      return {};
    }
    return collect(process);
  }

  // Starts the program with `arguments`, its console and standard output in
  // files, and leaves it running.
  bool startRun(const std::string& arguments, PROCESS_INFORMATION& process) {
    std::wstring program = programPath();
    return start(program, L"\"" + program + L"\" " + wide(arguments), 0,
                 process);
  }

  // Under wine on a busy machine a start now and then fails with
  // ERROR_INTERNAL_ERROR, the new process having died in wine's start of it
  // (about 1 start in 5,000): that start is made again.
  bool start(const std::wstring& program, const std::wstring& commandLine,
             DWORD creationFlags, PROCESS_INFORMATION& process) {
    DWORD error = NO_ERROR;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      error = startOnce(program, commandLine, creationFlags, process);
      if (error != ERROR_INTERNAL_ERROR) break;
    }
    EXPECT_EQ(error, DWORD{NO_ERROR})
        << "CreateProcess failed, error " << error;
    return error == NO_ERROR;
  }

  // NO_ERROR where the run started, else the system's error.
  static DWORD startOnce(const std::wstring& program, std::wstring commandLine,
                         DWORD creationFlags, PROCESS_INFORMATION& process) {
    HANDLE input = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output =
        inheritableFile(kStandardOutput, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error =
        inheritableFile(kStandardError, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    DWORD failure =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                       TRUE, creationFlags, nullptr,
                       wide(kWorkDirectory).c_str(), &startup, &process)
            ? NO_ERROR
            : GetLastError();
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    return failure;
  }

  // Waits for the run to end, within the bound.
  static ProgramOutcome collect(const PROCESS_INFORMATION& process) {
    bool ended = false;
    ProgramOutcome outcome =
        collectWithin(process, kRunTimeoutMilliseconds, ended);
    if (!ended) ADD_FAILURE() << "the run did not end";
    return outcome;
  }

  // Waits up to `bound` for the run to end and reads what it left; a run
  // that has not ended by then is ended, and `ended` is false.
  static ProgramOutcome collectWithin(const PROCESS_INFORMATION& process,
                                      DWORD bound, bool& ended) {
    ProgramOutcome outcome;
    ended = WaitForSingleObject(process.hProcess, bound) == WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, kRunTimeoutMilliseconds);
    }
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    outcome.console = readFileBytes(kStandardError);
    outcome.standardOutput = readFileBytes(kStandardOutput);
    return outcome;
  }

  // Sends the break key on the console until the run ends, within the bound.
  static ProgramOutcome breakRun(const PROCESS_INFORMATION& process) {
    for (DWORD waited = 0;
         waited < kRunTimeoutMilliseconds &&
         WaitForSingleObject(process.hProcess, kBreakRepeatMilliseconds) ==
             WAIT_TIMEOUT;
         waited += kBreakRepeatMilliseconds) {
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    }
    return collect(process);
  }

  // Starts the program with `arguments` and ends it with the break key, in
  // `outcome`; again where the key came before the run had taken it over.
  // False where the run could not be started.
  bool breakRunOf(const std::string& arguments, ProgramOutcome& outcome) {
    for (int attempt = 0; attempt < kBreakAttempts; ++attempt) {
      PROCESS_INFORMATION process = {};
      if (!startRun(arguments, process)) return false;
      outcome = breakRun(process);
      if (outcome.exitCode != STATUS_CONTROL_C_EXIT) break;
    }
    return true;
  }

  // Starts an import of tags.txt into a new px.tag and presses the break key
  // `after` ms later, in `outcome`; false where the run did not end.
  //
  // Wine delivers the press as a signal whose handler starts the thread of
  // the console handler, allocating as it does; where the signal came while
  // the run's own thread was allocating inside wine, the process now and
  // then corrupts wine's heap ("Fatal glibc error: malloc assertion failure")
  // and hangs in its own end: about 1 press in 700 on two busy cores. No
  // program can keep out of that, and an import of disk files has no wait in
  // which the program itself could hang; so a run that has not ended well
  // within the bound is ended, counted in `madeAgain`, and its press made
  // again.
  bool pressDuringAnImport(DWORD after, ProgramOutcome& outcome,
                           int& madeAgain) {
    for (int attempt = 0; attempt < kPressAttempts; ++attempt) {
      DeleteFileA(inWork("PX.TAG").c_str());
      PROCESS_INFORMATION process = {};
      if (!startRun("tags.txt px.tag", process)) return false;
      Sleep(after);
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
      bool ended = false;
      outcome = collectWithin(process, kPressedRunMilliseconds, ended);
      if (ended) return true;
      ++madeAgain;
    }
    return false;
  }

  // Whether the file comes to hold `bytes` within the bound.
  static bool awaitFileBytes(const std::string& path,
                             const std::string& bytes) {
    constexpr DWORD kPollMilliseconds = 10;
    for (DWORD waited = 0; waited < kRunTimeoutMilliseconds;
         waited += kPollMilliseconds) {
      if (readFileBytes(path) == bytes) return true;
      Sleep(kPollMilliseconds);
    }
    return false;
  }

  // tags.txt, px.tag of one tag line and out.txt, for either mode.
  static void writeInputTagAndOutputFiles() {
    writeFileBytes(inWork("tags.txt"), "a line\r\n");
    writeFileBytes(inWork("px.tag"), tagFile(0, {"kept"}));
    writeFileBytes(inWork("out.txt"), "old\r\n");
  }

  static std::vector<std::string> workEntries() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(inWork("*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = entry.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
  }

  ScopedTempDir dir_;
};

TEST_F(ProgramTest, UsageScreenGoesToStandardErrorWithStatus0) {
  ProgramOutcome outcome = run("/?");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.console, kUsageScreen);
  EXPECT_EQ(outcome.standardOutput, "");
}

// The words are split from the command line as Windows keeps it and held
// only as long as the longest file name, 255 characters, and one more; a
// longer word is still too long, and any run of blanks separates words.
TEST_F(ProgramTest, AnArgumentPast255CharactersShowsTheUsageScreen) {
  const std::string longestOption = "/X" + std::string(253, 'x');
  const std::string blanks(20000, ' ');
  writeFileBytes(inWork("PX.TAG"), tagFile(0, {"first"}));
  ProgramOutcome accepted = run(blanks + longestOption + blanks);
  EXPECT_EQ(accepted.console, "");
  EXPECT_EQ(accepted.exitCode, 0u);
  EXPECT_EQ(readFileBytes(inWork("PXTAG.TXT")), "first\r\n");

  for (const std::string& tooLong :
       {longestOption + "x", blanks + longestOption + std::string(9000, 'x')}) {
    ProgramOutcome outcome = run(tooLong);
    EXPECT_EQ(outcome.console, kUsageScreen) << tooLong.size();
    EXPECT_EQ(outcome.exitCode, 0u) << tooLong.size();
  }
  EXPECT_EQ(readFileBytes(inWork("PXTAG.TXT")), "first\r\n");
}

TEST_F(ProgramTest, QuotationMarksJoinNothing) {
  ProgramOutcome quoted = run("\"my file.txt\"");
  EXPECT_EQ(quoted.console, "\"MY not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(quoted.exitCode, 1u);

  writeFileBytes(inWork("tags.txt"), "a\r\n");
  ProgramOutcome threeNames = run("tags.txt \"my file.txt\"");
  EXPECT_EQ(threeNames.console, kUsageScreen);
  EXPECT_EQ(threeNames.exitCode, 0u);
}

TEST_F(ProgramTest, ImportAndExtractionFindNamesIgnoringCase) {
  writeFileBytes(inWork("tags.txt"), "first\r\nsecond\r\n");
  ProgramOutcome import = run("tags.txt");
  EXPECT_EQ(import.exitCode, 0u) << import.console;
  EXPECT_EQ(readFileBytes(inWork("PX.TAG")).size(), 3u * 64);

  ProgramOutcome extraction = run("-X px.tag out.txt");
  EXPECT_EQ(extraction.exitCode, 0u) << extraction.console;
  EXPECT_EQ(extraction.console, "");
  EXPECT_EQ(readFileBytes(inWork("OUT.TXT")), "first\r\nsecond\r\n");
}

TEST_F(ProgramTest, NulWorksAsInputAndAsOutput) {
  ProgramOutcome import = run("nul empty.tag");
  EXPECT_EQ(import.exitCode, 0u) << import.console;
  std::string tagFile = readFileBytes(inWork("EMPTY.TAG"));
  EXPECT_EQ(tagFile.size(), 64u);
  EXPECT_EQ(tagFile.substr(0, 5), "PXTAG");

  ProgramOutcome extraction = run("/x empty.tag nul");
  EXPECT_EQ(extraction.exitCode, 0u) << extraction.console;
  EXPECT_EQ(workEntries(), std::vector<std::string>{"EMPTY.TAG"});
}

// Wine, when it runs with no terminal, gives a new console whose every write
// fails with ERROR_OPERATION_ABORTED; Windows itself always has a console to
// give. Under wine the lines on CON are checked in a terminal instead.
bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The lines go to the console window, which this test can't read back; it
// sees that the run succeeds without making a file named CON.
TEST_F(ProgramTest, ConAsOutputTextWritesOnTheConsole) {
  if (runsUnderWine()) GTEST_SKIP() << "wine's console without a terminal";
  writeFileBytes(inWork("px.txt"), "shown\r\n");
  ASSERT_EQ(run("px.txt px.tag").exitCode, 0u);
  ProgramOutcome extraction = run("/x px.tag con", CREATE_NEW_CONSOLE);
  EXPECT_EQ(extraction.exitCode, 0u) << extraction.console;
  EXPECT_EQ(extraction.console, "");
  EXPECT_EQ(workEntries(), (std::vector<std::string>{"PX.TAG", "px.txt"}));
}

TEST_F(ProgramTest, ReadOnlyOrDirectoryOutputTextGivesCode5) {
  writeFileBytes(inWork("px.txt"), "kept\r\n");
  ASSERT_EQ(run("px.txt").exitCode, 0u);
  std::string tagFile = readFileBytes(inWork("PX.TAG"));
  writeFileBytes(inWork("out.txt"), "old\r\n");
  makeReadOnly(inWork("out.txt"));
  ASSERT_TRUE(CreateDirectoryA(inWork("folder").c_str(), nullptr));

  for (const char* output : {"out.txt", "folder"}) {
    ProgramOutcome outcome = run(std::string("/x px.tag ") + output);
    EXPECT_EQ(outcome.console, "Error 5 halting!\r\n") << output;
    EXPECT_EQ(outcome.exitCode, 5u) << output;
  }
  EXPECT_EQ(readFileBytes(inWork("out.txt")), "old\r\n");
  EXPECT_EQ(readFileBytes(inWork("PX.TAG")), tagFile);
}

TEST_F(ProgramTest, TagFileInAMissingDirectoryGivesCode2) {
  writeFileBytes(inWork("tags.txt"), "a\r\n");
  ProgramOutcome outcome = run("tags.txt nodir\\px.tag");
  EXPECT_EQ(outcome.console, "Error 2 halting!\r\n");
  EXPECT_EQ(outcome.exitCode, 2u);
  EXPECT_FALSE(pathExists(inWork("nodir")));
}

// Wine locks no byte against reading, so a lock violation (33) can't be
// made here; the error table holds it.
TEST_F(ProgramTest, FilesHeldOpenByAnotherProgram) {
  writeInputTagAndOutputFiles();
  struct HeldCase {
    const char* held;
    const char* arguments;
    const char* console;
    DWORD exitCode;
  };
  const HeldCase cases[] = {
      // The sharing violation reaches the user unchanged.
      {"out.txt", "/x px.tag out.txt", "Error 32 halting!\r\n", 32},
      // The tag file keeps its own code whatever the system reported.
      {"px.tag", "tags.txt px.tag", "Error 2 halting!\r\n", 2},
  };
  for (const HeldCase& c : cases) {
    std::string before = readFileBytes(inWork(c.held));
    // Open for reading and writing, others may only read.
    HANDLE held =
        CreateFileA(inWork(c.held).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.held;
    ProgramOutcome outcome = run(c.arguments);
    CloseHandle(held);
    EXPECT_EQ(outcome.console, c.console) << c.arguments;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(readFileBytes(inWork(c.held)), before) << c.arguments;
  }
}

TEST_F(ProgramTest, ABadCharacterInANameGivesCode3) {
  writeFileBytes(inWork("px.tag"), tagFile(0, {"kept"}));
  ProgramOutcome outcome = run("/x px.tag a<b.txt");
  EXPECT_EQ(outcome.console, "Error 3 halting!\r\n");
  EXPECT_EQ(outcome.exitCode, 3u);
}

// As a device on other hosts: refused before anything is written to it,
// whether the system has the device or not, in both modes.
TEST_F(ProgramTest, DeviceAsTheTagFileIsIncompatible) {
  writeFileBytes(inWork("tags.txt"), "a line\r\n");
  ASSERT_TRUE(CreateDirectoryA(inWork("sub").c_str(), nullptr));
  for (const char* arguments :
       {"tags.txt nul", "tags.txt NUL.TAG", "tags.txt sub\\nul", "tags.txt con",
        "tags.txt Com1.Tag", "tags.txt aux", "tags.txt lpt1.x",
        "tags.txt sub\\prn", "/x nul out.txt", "/x nul.tag out.txt"}) {
    ProgramOutcome outcome = run(arguments);
    EXPECT_EQ(outcome.console,
              "Incompatible tag file.\r\nError 547 halting!\r\n")
        << arguments;
    EXPECT_EQ(outcome.exitCode, 35u) << arguments;
  }
  EXPECT_EQ(readFileBytes(inWork("OUT.TXT")), "");
  EXPECT_EQ(workEntries(),
            (std::vector<std::string>{"OUT.TXT", "sub", "tags.txt"}));
  EXPECT_EQ(readFileBytes(inWork("tags.txt")), "a line\r\n");
}

// The run waits for another run's lock on the tag file, on its input text
// or on its output text; the break key ends the wait, and the files stay as
// they were.
TEST_F(ProgramTest, TheBreakKeyEndsAWaitForAnotherRunsLock) {
  OwnConsole console;
  if (!console.made()) GTEST_SKIP() << "no console to send the break key on";
  const std::vector<std::string> names = {"out.txt", "px.tag", "tags.txt"};
  writeInputTagAndOutputFiles();
  struct WaitCase {
    const char* locked;
    const char* arguments;
  };
  const WaitCase cases[] = {
      {"px.tag", "tags.txt px.tag"},
      {"tags.txt", "tags.txt px.tag"},  // a shared lock
      {"out.txt", "/x px.tag out.txt"},
  };
  for (const WaitCase& c : cases) {
    std::vector<std::string> before;
    for (const std::string& name : names) {
      before.push_back(readFileBytes(inWork(name)));
    }
    HeldLock held(inWork(c.locked));
    ASSERT_TRUE(held.locked()) << c.locked;
    ProgramOutcome outcome;
    ASSERT_TRUE(breakRunOf(c.arguments, outcome));
    EXPECT_EQ(outcome.console, "^C\r\n") << c.arguments;
    EXPECT_EQ(outcome.exitCode, 255u) << c.arguments;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(readFileBytes(inWork(names[i])), before[i])
          << c.arguments << ": " << names[i];
    }
    EXPECT_EQ(workEntries(), names) << c.arguments;
  }
}

// A break pressed early in an import, before or as the run takes its first
// lock, which nobody holds, waits for the run's work to end: the tag file is
// whole, its index written back, then "^C" ends the run with 255. The
// presses fall at even steps across the time a clean run takes here, from
// its start; one that comes before the run shares the console is lost, one
// before the run has taken the key over ends it before it touched a file,
// with a status of the system's, and one after its end finds nothing to
// end. A machine that gets busier after the clean run slows the runs'
// starts, in which wine loses a press, so that a whole pass of presses may
// come before any run's work: then the pass is timed and made again.
TEST_F(ProgramTest, ABreakEarlyInAnImportWaitsForTheImportsEnd) {
  OwnConsole console;
  if (!console.made()) GTEST_SKIP() << "no console to send the break key on";
  constexpr DWORD kPresses = 30;
  constexpr int kPasses = 3;
  constexpr int kLines = 1000;
  std::vector<std::string> lines;
  std::string text;
  for (int line = 0; line < kLines; ++line) {
    lines.push_back("line " + std::to_string(line));
    text += lines.back() + "\r\n";
  }
  writeFileBytes(inWork("tags.txt"), text);
  const std::string imported = tagFile(0, lines);
  int passes = 0;
  DWORD runMilliseconds = 0;
  int actedOn = 0;
  int beforeTheTakeOver = 0;
  int madeAgain = 0;
  while (actedOn == 0 && passes < kPasses) {
    ++passes;
    DeleteFileA(inWork("PX.TAG").c_str());
    ULONGLONG start = GetTickCount64();
    ProgramOutcome clean = run("tags.txt px.tag");
    ASSERT_EQ(clean.exitCode, 0u);
    runMilliseconds = static_cast<DWORD>(GetTickCount64() - start);
    for (DWORD press = 0; press < kPresses; ++press) {
      DWORD after = press * runMilliseconds / kPresses;
      SCOPED_TRACE("a press after " + std::to_string(after) + " ms");
      ProgramOutcome outcome;
      ASSERT_TRUE(pressDuringAnImport(after, outcome, madeAgain))
          << "the run did not end, " << kPressAttempts << " times";
      bool endedByTheBreak = outcome.console == "^C\r\n";
      if (!endedByTheBreak && outcome.console.empty() &&
          !pathExists(inWork("PX.TAG"))) {
        ++beforeTheTakeOver;
        continue;
      }
      std::string tag = readFileBytes(inWork("PX.TAG"));
      EXPECT_TRUE(tag == imported)
          << "a tag file of " << tag.size() << " bytes, status "
          << outcome.exitCode << ", console \"" << outcome.console << "\"";
      EXPECT_EQ(outcome.exitCode, endedByTheBreak ? 255u : 0u);
      if (endedByTheBreak) ++actedOn;
    }
  }
  std::cout << "[ presses  ] " << actedOn << " of " << kPresses
            << " acted on after the import in pass " << passes
            << " (a run takes " << runMilliseconds << " ms), "
            << beforeTheTakeOver << " before the run took the key over, "
            << madeAgain << " made again after a hang of wine's\n";
  EXPECT_GT(actedOn, 0) << "no press came during a run in " << kPasses
                        << " passes";
}

// A run waiting on a pipe that nobody serves, reading or writing, or for a
// free instance of one, ends at the break key; the records already in the
// tag file stay whole.
TEST_F(ProgramTest, TheBreakKeyEndsAWaitOnAPipe) {
  OwnConsole console;
  if (!console.made()) GTEST_SKIP() << "no console to send the break key on";
  writeFileBytes(inWork("px.tag"), tagFile(0, {"kept"}));
  std::string before = readFileBytes(inWork("px.tag"));
  // The server never reads, and its buffer holds less than the listing.
  NamedPipe unread("unread", PIPE_ACCESS_DUPLEX, 1);
  NamedPipe unwritten("unwritten", PIPE_ACCESS_OUTBOUND);
  // Its one instance serves the test itself.
  NamedPipe busy("busy", PIPE_ACCESS_OUTBOUND);
  ASSERT_TRUE(unread.ready() && unwritten.ready() && busy.ready());
  HANDLE client = CreateFileA(busy.name().c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  std::vector<std::string> lines(200, std::string(60, 'x'));
  writeFileBytes(inWork("many.tag"), tagFile(0, lines));
  for (const std::string& arguments :
       {unwritten.name() + " px.tag", "/x many.tag " + unread.name(),
        busy.name() + " px.tag"}) {
    ProgramOutcome outcome;
    ASSERT_TRUE(breakRunOf(arguments, outcome));
    EXPECT_EQ(outcome.console, "^C\r\n") << arguments;
    EXPECT_EQ(outcome.exitCode, 255u) << arguments;
  }
  CloseHandle(client);
  EXPECT_EQ(readFileBytes(inWork("px.tag")), before);
  EXPECT_EQ(readFileBytes(inWork("many.tag")), tagFile(0, lines));

  // A server that stays silent after a line: the line is stored whole, and
  // the header is not written back.
  writeFileBytes(inWork("silent.tag"), tagFile(-1, {}));
  NamedPipe silent("silent", PIPE_ACCESS_OUTBOUND);
  ASSERT_TRUE(silent.ready());
  silent.serve("first\r\n", false);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(startRun(silent.name() + " silent.tag", process));
  EXPECT_TRUE(awaitFileBytes(inWork("silent.tag"), tagFile(-1, {"first"})));
  ProgramOutcome outcome = breakRun(process);
  EXPECT_EQ(outcome.console, "^C\r\n");
  EXPECT_EQ(outcome.exitCode, 255u);
  EXPECT_EQ(readFileBytes(inWork("silent.tag")), tagFile(-1, {"first"}));
}

// The server reads alone: an open that asked to read as well is refused.
TEST_F(ProgramTest, AnExtractionWritesToAPipeThatOnlyComesIn) {
  writeFileBytes(inWork("px.tag"), tagFile(0, {"first", "second"}));
  NamedPipe pipe("inbound", PIPE_ACCESS_INBOUND);
  ASSERT_TRUE(pipe.ready());
  pipe.collect();
  ProgramOutcome outcome = run("/x px.tag " + pipe.name());
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(pipe.received(), "first\r\nsecond\r\n");
}

// A server of one instance is connected to once, by the import's own open,
// and the end of its connection is the end of the text.
TEST_F(ProgramTest, AnImportTakesItsTextFromAPipeServerOfOneInstance) {
  NamedPipe pipe("server", PIPE_ACCESS_OUTBOUND);
  ASSERT_TRUE(pipe.ready());
  pipe.serve("first\r\nsecond\r\n", true);
  ProgramOutcome outcome = run(pipe.name() + " px.tag");
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(readFileBytes(inWork("PX.TAG")), tagFile(0, {"first", "second"}));
}

TEST_F(ProgramTest, DosStyleCommandLinesReachTheOption) {
  std::wstring program = programPath();
  std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  std::wstring copy = programCopy(L"quipstow");
  struct CommandLineCase {
    std::wstring program;
    std::wstring commandLine;
  };
  const CommandLineCase cases[] = {
      {program, L"quipstow/x"},
      {program, L"QUIPSTOW.EXE/X"},
      {program, folder + L"\\QUIPSTOW/X"},
      {program, withForwardSlashes(program) + L" /x"},
      // The copy's folder has the program's name.
      {copy, withForwardSlashes(copy) + L" /x"},
      {copy, withForwardSlashes(copy.substr(0, copy.size() - 4)) + L" /x"},
  };
  for (const CommandLineCase& c : cases) {
    // An import of the old text, the run that took /x for a part of the
    // program's name, would leave the text as it was.
    writeFileBytes(inWork("PXTAG.TXT"), "old\r\n");
    writeFileBytes(inWork("PX.TAG"), tagFile(0, {"first", "second"}));
    ProgramOutcome outcome = runCommandLine(c.program, c.commandLine);
    std::string shown(c.commandLine.begin(), c.commandLine.end());
    EXPECT_EQ(outcome.console, "") << shown;
    EXPECT_EQ(outcome.exitCode, 0u) << shown;
    EXPECT_EQ(readFileBytes(inWork("PXTAG.TXT")), "old\r\nfirst\r\nsecond\r\n")
        << shown;
  }
}

class OemNamesTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (GetOEMCP() != kUnitedStatesOemCodePage) {
      GTEST_SKIP() << "the names are chosen for OEM code page 437, not "
                   << GetOEMCP();
    }
    ProgramTest::SetUp();
  }
};

// Greek capital theta is 0xE9 in the OEM code page 437 but missing from the
// ANSI one, 1252, whose best fit for it is T.
TEST_F(OemNamesTest, NamesOfOemCharactersOpenTheirFiles) {
  writeWideNamedFile(inWork(L"\u0398\u0398\u0398.txt"), "theta\r\n");
  writeFileBytes(inWork("TTT.TXT"), "best fit\r\n");

  ProgramOutcome import = runWide(L"\u0398\u0398\u0398.txt \u0398.tag");
  EXPECT_EQ(import.console, "");
  EXPECT_EQ(import.exitCode, 0u);
  EXPECT_EQ(readWideNamedFile(inWork(L"\u0398.TAG")), tagFile(0, {"theta"}));

  ProgramOutcome missing = runWide(L"\u0398x.txt");
  EXPECT_EQ(missing.console, "\xe9X.TXT not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(missing.exitCode, 1u);
}

// Windows' best fit would turn A with macron into A, and the euro sign into
// E or a question mark; either name would lead to another file.
TEST_F(OemNamesTest, ACharacterOutsideTheOemCodePageShowsTheUsageScreen) {
  writeFileBytes(inWork("AB.TXT"), "best fit\r\n");
  writeFileBytes(inWork("E.TAG"), tagFile(0, {"kept"}));
  for (const wchar_t* arguments : {L"\u0100b.txt", L"ab.txt \u20ac.tag"}) {
    ProgramOutcome outcome = runWide(arguments);
    EXPECT_EQ(outcome.console, kUsageScreen);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(workEntries(), (std::vector<std::string>{"AB.TXT", "E.TAG"}));
  }
  EXPECT_EQ(readFileBytes(inWork("E.TAG")), tagFile(0, {"kept"}));
}

TEST_F(OemNamesTest, TheProgramsOwnPathMayHoldAnyCharacter) {
  std::wstring copy = programCopy(L"\u0100\u20ac");
  writeFileBytes(inWork("tags.txt"), "a line\r\n");
  ProgramOutcome outcome = runCommandLine(copy, copy + L" tags.txt");
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(readFileBytes(inWork("PX.TAG")), tagFile(0, {"a line"}));
}

}  // namespace
}  // namespace quipstow
