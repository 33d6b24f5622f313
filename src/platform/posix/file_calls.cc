/*
 * Wraps single system calls, repeating open, fsync, flock and read when a signal interrupts them.
 * Functions returning an int leave errno for their caller, while those returning a code translate
 * it at once. That translation has to come before another call can overwrite errno.
 */
#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/console_host.h"
#include "platform/posix/retry.h"

namespace quipstow {
namespace {

// How a file system says that it keeps nothing to put on the disk for a
// descriptor: the file or directory is of a kind that it never syncs.
bool keepsNothingToSync(int error) { return error == EINVAL || error == EROFS; }

}  // namespace

IoCode lastError(IoDirection direction) {
  return ioCodeFromErrno(errno, direction);
}

IoCode openFailure(const SystemCalls& calls, int error, const Path& path) {
  struct stat info;
  // Only ENOENT needs the directory looked up. The error comes in as a parameter because this stat
  // may itself change errno.
  bool directoryExists =
      error != ENOENT || (calls.stat(directoryOf(path).c_str(), &info) == 0 &&
                          S_ISDIR(info.st_mode));
  return ioCodeFromErrno(error, IoDirection::kOpen, directoryExists);
}

int openDescriptor(const SystemCalls& calls, const Path& path, int flags) {
  return retryInterrupted([&] {
    // The mode counts only when the flags create a file. O_NOCTTY keeps an opened terminal from
    // becoming the controlling one.
    return calls.open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY,
                      kCreatedFileMode);
  });
}

int syncDescriptor(const SystemCalls& calls, int descriptor) {
  return retryInterrupted([&] { return calls.fsync(descriptor); });
}

IoCode syncKept(const SystemCalls& calls, int descriptor) {
  if (syncDescriptor(calls, descriptor) == 0 || keepsNothingToSync(errno)) {
    return io_code::kOk;
  }
  return lastError(IoDirection::kWrite);
}

int lockDescriptor(const SystemCalls& calls, int descriptor, int operation) {
  return retryInterrupted([&] { return calls.flock(descriptor, operation); });
}

IoCode lockBreakably(const SystemCalls& calls, int descriptor, int operation) {
  // LOCK_NB makes a held lock fail with EWOULDBLOCK instead of waiting, so only that case reaches
  // the blocking call under BreakableWait.
  int result = lockDescriptor(calls, descriptor, operation | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    BreakableWait wait;
    result = lockDescriptor(calls, descriptor, operation);
  }
  return result == 0 ? io_code::kOk : lastError(IoDirection::kOther);
}

IoCode closeDescriptor(const SystemCalls& calls, int descriptor) {
  // Not retried on EINTR: the number may already belong to another open file. Other failures count
  // as write errors, since close can report delayed ones.
  if (calls.close(descriptor) != 0 && errno != EINTR) {
    return lastError(IoDirection::kWrite);
  }
  return io_code::kOk;
}

IoCode readSome(const SystemCalls& calls, int descriptor, std::span<char> bytes,
                std::size_t& count) {
  ssize_t got = retryInterrupted(
      [&] { return calls.read(descriptor, bytes.data(), bytes.size()); });
  if (got < 0) return lastError(IoDirection::kRead);
  // Zero here means end of file and is still success; on failure the count stays untouched.
  count = static_cast<std::size_t>(got);
  return io_code::kOk;
}

}  // namespace quipstow
