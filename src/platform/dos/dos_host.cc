#include "platform/dos/dos_host.h"

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_process.h"

namespace quipstow {
namespace {

// Bits of the device information word: a device that is the console's
// input.
constexpr std::uint16_t kConsoleInput = 0x01;

}  // namespace

void DosHost::writeConsole(std::string_view bytes) {
  while (!bytes.empty()) {
    dos::Answer written = dos::writeText(dos::kConsoleHandle, bytes);
    if (written.failed() || written.value == 0) return;
    bytes.remove_prefix(written.value);
  }
}

// The keys waiting at the keyboard are dropped, and where the standard
// input is the keyboard, what DOS holds of a line typed ahead too: a
// standard input redirected from a file holds no typed-ahead keys, and
// flushing it would read it away.
void DosHost::discardTypedAhead() {
  dos::Answer information = dos::deviceInformation(dos::kStandardInputHandle);
  std::uint16_t keyboard = dos::kIsCharacterDevice | kConsoleInput;
  if (!information.failed() && (information.value & keyboard) == keyboard) {
    dos::flushKeyboard();
  }
  dos::dropKeystrokes();
}

void DosHost::lookForBreakKey() {
  if (dos::breakKeyWaiting()) breakKeyPressed();
}

void DosHost::exitProcess(unsigned status) {
  dos::endProcess(static_cast<std::uint8_t>(status));
}

}  // namespace quipstow
