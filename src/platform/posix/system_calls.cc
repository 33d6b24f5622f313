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
  auto* next = static_cast<char*>(bytes);
  while (count > 0) {
    ssize_t got = ::getrandom(next, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    next += got;
    count -= static_cast<size_t>(got);
  }
  return 0;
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
