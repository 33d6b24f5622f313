#include "platform/windows/windows_host.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_file_system.h"
#include "support/file_results.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using ::testing::ExitedWithCode;
using testing::readFileBytes;

// Each case ends the process, so it runs in a child that GoogleTest starts
// anew. The child's console is a file of a name that both processes know,
// so its bytes can be compared exactly once the child has ended.
class WindowsHostDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("quipstow-host-") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
              "-" + std::to_string(parentProcessMark()) + ".out"))
                .string();
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }

  // A file beside the console's, for a case to lock.
  std::string lockedPath() const { return path_ + ".locked"; }

  WindowsHost hostOnConsoleFile() {
    return WindowsHost(CreateFileA(path_.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  std::string console() { return readFileBytes(path_); }

 private:
  // The parent's process id, which the child finds in its environment, so
  // that two runs of the suite at once use files of their own.
  static unsigned long parentProcessMark() {
    constexpr const char* kVariable = "QUIPSTOW_HOST_TEST_PARENT";
    char value[32];
    if (GetEnvironmentVariableA(kVariable, value, sizeof value) > 0) {
      return std::stoul(value);
    }
    std::string mark = std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA(kVariable, mark.c_str());
    return GetCurrentProcessId();
  }

  std::string path_;
};

TEST_F(WindowsHostDeathTest, WritesEachLineWithCrLfAndEndsWithTheLow8Bits) {
  EXPECT_EXIT(
      {
        WindowsHost host = hostOnConsoleFile();
        host.writeConsoleLine("Incompatible tag file.");
        host.writeConsoleLine("");
        host.writeConsoleLine("Error 547 halting!");
        host.endProcess(547);
      },
      ExitedWithCode(35), "");
  EXPECT_EQ(console(), "Incompatible tag file.\r\n\r\nError 547 halting!\r\n");
}

TEST_F(WindowsHostDeathTest, BreakIsActedOnRightAfterTheNextLine) {
  EXPECT_EXIT(
      {
        WindowsHost host = hostOnConsoleFile();
        EXPECT_TRUE(WindowsHost::onConsoleControl(CTRL_BREAK_EVENT));
        host.writeConsoleLine("Error 2 halting!");
        host.writeConsoleLine("never written");
        host.endProcess(2);
      },
      ExitedWithCode(255), "");
  EXPECT_EQ(console(), "Error 2 halting!\r\n^C\r\n");
}

TEST_F(WindowsHostDeathTest, BreakWithoutALineIsActedOnAtTheEnd) {
  EXPECT_EXIT(
      {
        WindowsHost host = hostOnConsoleFile();
        EXPECT_TRUE(WindowsHost::onConsoleControl(CTRL_C_EVENT));
        host.endProcess(0);
      },
      ExitedWithCode(255), "");
  EXPECT_EQ(console(), "^C\r\n");
}

TEST_F(WindowsHostDeathTest, OtherConsoleEventsAreLeftToTheSystem) {
  EXPECT_EXIT(
      {
        WindowsHost host = hostOnConsoleFile();
        EXPECT_FALSE(WindowsHost::onConsoleControl(CTRL_CLOSE_EVENT));
        EXPECT_FALSE(WindowsHost::onConsoleControl(CTRL_SHUTDOWN_EVENT));
        host.writeConsoleLine("Error 5 halting!");
        host.endProcess(5);
      },
      ExitedWithCode(5), "");
  EXPECT_EQ(console(), "Error 5 halting!\r\n");
}

// LockFileEx as the host makes it, with the break key pressed as the call
// begins, as the handler's thread may press it.
BOOL WINAPI lockWithABreak(HANDLE file, DWORD flags, DWORD reserved, DWORD low,
                           DWORD high, LPOVERLAPPED at) {
  WindowsHost::onConsoleControl(CTRL_C_EVENT);
  return LockFileEx(file, flags, reserved, low, high, at);
}

// A break as the run takes a lock that nobody holds is acted on after the
// run's work, as anywhere else; a lock that another holds begins a wait,
// which the break ends at once.
TEST_F(WindowsHostDeathTest, ABreakAtALockThatNobodyHoldsWaitsForTheRunsEnd) {
  for (bool heldByAnother : {false, true}) {
    SCOPED_TRACE(heldByAnother ? "held by another" : "free");
    EXPECT_EXIT(
        {
          WindowsHost host = hostOnConsoleFile();
          HANDLE other =
              CreateFileA(lockedPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
          OVERLAPPED start = {};
          if (heldByAnother) {
            LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                       &start);
          }
          WindowsCalls calls = hostWindowsCalls();
          calls.lockFileEx = lockWithABreak;
          WindowsFileSystem files(calls);
          FileHandle handle = kNoFile;
          testing::takeHandle(
              files.openExisting(FileName(lockedPath()), Access::kReadWrite),
              handle);
          IoCode code = files.lock(handle, LockMode::kExclusive);
          host.writeConsoleLine("locked, code " + std::to_string(code));
          host.endProcess(0);
        },
        ExitedWithCode(255), "");
    EXPECT_EQ(console(), heldByAnother ? "^C\r\n" : "locked, code 0\r\n^C\r\n");
    DeleteFileA(lockedPath().c_str());
  }
}

}  // namespace
}  // namespace quipstow
