#include "platform/windows/windows_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

namespace quipstow {
namespace {

constexpr std::size_t kMaxConsoleWrite = std::size_t{1} << 16;

// Windows runs it on a thread of its own.
BOOL WINAPI controlHandler(DWORD event) {
  return WindowsHost::onConsoleControl(event) ? TRUE : FALSE;
}

}  // namespace

WindowsHost::WindowsHost(void* console) : console_(console) {}

void WindowsHost::takeOverBreakAndDeviceErrors() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(controlHandler, TRUE);
}

bool WindowsHost::onConsoleControl(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return false;
  breakKeyPressed();
  return true;
}

void WindowsHost::writeConsole(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    // The cap keeps the cast to DWORD lossless: 150000 bytes go out as 65536, 65536 and 18928.
    DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxConsoleWrite));
    // A short write only shortens the rest; an error or zero bytes put drops it, as retrying on
    // zero could loop for ever.
    if (!WriteFile(console_, bytes.data(), chunk, &put, nullptr) || put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

// Fails harmlessly when the standard input is no console.
void WindowsHost::discardTypedAhead() {
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void WindowsHost::exitProcess(unsigned status) { ExitProcess(status); }

// The handler's thread ends the process, this thread with it.
void WindowsHost::awaitEndByHandler() {
  for (;;) Sleep(INFINITE);
}

}  // namespace quipstow
