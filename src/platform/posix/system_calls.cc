#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#if QUIPSTOW_LINUX_CALLS
#include <sys/random.h>
#endif

#include "platform/bounded_text.h"
#include "platform/posix/retry.h"

namespace quipstow {
namespace {

int openFile(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int controlFile(int descriptor, int command, int argument) {
  return ::fcntl(descriptor, command, argument);
}

#if QUIPSTOW_LINUX_CALLS
// The Linux services. Each is one call, so that a build for another system
// can leave it out and keep the portable ways alone.

int openUnnamed(const char* directory, mode_t mode) {
  return ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
}

// Linked through /proc, which every user may do; a link from the descriptor
// itself (AT_EMPTY_PATH) takes a capability that users lack.
int linkUnnamed(int descriptor, const char* to) {
  BoundedText<32> self;
  self.append("/proc/self/fd/");
  self.appendDecimal(static_cast<unsigned>(descriptor));
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int renameWithoutReplacing(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Waits only while the system gathers its first randomness, at boot.
int fillRandom(void* bytes, size_t count) {
  auto* start = static_cast<char*>(bytes);
  Transfer filled = transferWhole(count, [&](std::size_t done) {
    return ::getrandom(start + done, count - done, 0);
  });
  return filled == Transfer::kWhole ? 0 : -1;
}
#else
// Built without the Linux services, each of them fails as on a system that
// lacks it, and the portable ways are taken.

int lackedService() {
  errno = ENOSYS;
  return -1;
}

int openUnnamed(const char*, mode_t) { return lackedService(); }

int linkUnnamed(int, const char*) { return lackedService(); }

int renameWithoutReplacing(const char*, const char*) { return lackedService(); }

#if QUIPSTOW_HAVE_ARC4RANDOM_BUF
int fillRandom(void* bytes, size_t count) {
  ::arc4random_buf(bytes, count);
  return 0;
}
#else
int fillRandom(void*, size_t) { return lackedService(); }
#endif
#endif

// A designator takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
constexpr SystemCalls kHostCalls = {
#define QUIPSTOW_HOST_CALL(name, Result, parameters, host) .name = host,
    QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_HOST_CALL)
#undef QUIPSTOW_HOST_CALL
};
// NOLINTEND(bugprone-macro-parentheses)
}  // namespace

const SystemCalls& hostSystemCalls() { return kHostCalls; }

}  // namespace quipstow
