// Runs of the whole program, quipstow.exe beside this test, started with a
// command line of the test's own making and its standard error in a file.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/usage_screen.h"

namespace quipstow {
namespace {

using testing::makeReadOnly;
using testing::pathExists;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

constexpr std::string_view kUsageScreen = testing::kUsageScreenBytes;

constexpr const char* kWorkDirectory = "work";
constexpr const char* kStandardError = "stderr.out";
constexpr const char* kStandardOutput = "stdout.out";

struct ProgramOutcome {
  DWORD exitCode = 0;
  std::string console;  // standard error
  std::string standardOutput;
};

std::string programPath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  return self.substr(0, self.find_last_of('\\') + 1) + "quipstow.exe";
}

HANDLE inheritableFile(const char* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Every run works in its own folder, so the capture files stay out of it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(kWorkDirectory, nullptr));
  }

  static std::string inWork(const std::string& name) {
    return std::string(kWorkDirectory) + "\\" + name;
  }

  // `arguments` is the text after the program's name, passed on untouched.
  ProgramOutcome run(const std::string& arguments, DWORD creationFlags = 0) {
    HANDLE input = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output =
        inheritableFile(kStandardOutput, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error =
        inheritableFile(kStandardError, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    std::string commandLine = "\"" + programPath() + "\" " + arguments;
    PROCESS_INFORMATION process = {};
    ProgramOutcome outcome;
    bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr,
                                  TRUE, creationFlags, nullptr, kWorkDirectory,
                                  &startup, &process);
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    EXPECT_TRUE(started) << commandLine;
    if (!started) return outcome;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    outcome.console = readFileBytes(kStandardError);
    outcome.standardOutput = readFileBytes(kStandardOutput);
    return outcome;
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

}  // namespace
}  // namespace quipstow
