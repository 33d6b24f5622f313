#include "platform/windows/windows_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace quipstow {
namespace {

constexpr unsigned kBreakExitCode = 255;
constexpr unsigned kExitStatusMask = 0xFF;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakEcho = "^C";
constexpr std::size_t kMaxConsoleWrite = std::size_t{1} << 16;

// Set by the control handler, which Windows runs on a thread of its own.
std::atomic<bool> breakRequested{false};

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
  breakRequested = true;
  return true;
}

void WindowsHost::writeConsoleLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  writeAll(line);
  actOnBreakRequest();
}

void WindowsHost::end(unsigned code) {
  actOnBreakRequest();
  ExitProcess(code & kExitStatusMask);
}

void WindowsHost::actOnBreakRequest() {
  if (!breakRequested.exchange(false)) return;
  // Fails harmlessly when the standard input is no console.
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  std::string echo(kBreakEcho);
  echo += kLineEnd;
  writeAll(echo);
  ExitProcess(kBreakExitCode);
}

// The console has nobody to report its own failures to, so they are dropped.
void WindowsHost::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxConsoleWrite));
    if (!WriteFile(console_, bytes.data(), chunk, &put, nullptr) || put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

}  // namespace quipstow
