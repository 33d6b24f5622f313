#include "platform/posix/posix_host.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quipstow {
namespace {

constexpr unsigned kBreakExitCode = 255;
constexpr unsigned kExitStatusMask = 0xFF;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakEcho = "^C";

volatile sig_atomic_t breakRequested = 0;

void requestBreak(int) { breakRequested = 1; }

}  // namespace

PosixHost::PosixHost(int consoleDescriptor) : console_(consoleDescriptor) {}

void PosixHost::takeOverSignals() {
  struct sigaction action = {};
  action.sa_handler = requestBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  // Setting a valid signal's disposition cannot fail.
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
}

void PosixHost::writeConsoleLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  writeAll(line);
  actOnBreakRequest();
}

void PosixHost::end(unsigned code) {
  actOnBreakRequest();
  ::_exit(static_cast<int>(code & kExitStatusMask));
}

void PosixHost::actOnBreakRequest() {
  if (!breakRequested) return;
  breakRequested = 0;
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
  std::string echo(kBreakEcho);
  echo += kLineEnd;
  writeAll(echo);
  ::_exit(static_cast<int>(kBreakExitCode));
}

// The console has nobody to report its own failures to, so they are dropped.
void PosixHost::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(console_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace quipstow
