#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/console_host.h"
#include "platform/posix/retry.h"

namespace quipstow {
namespace {

IoCode codeOf(Transfer transfer, IoDirection direction, IoCode ended) {
  switch (transfer) {
    case Transfer::kWhole:
      return io_code::kOk;
    case Transfer::kFailed:
      return lastError(direction);
    case Transfer::kEnded:
      return ended;
  }
  return ended;
}

IoCode readCode(Transfer transfer) {
  return codeOf(transfer, IoDirection::kRead, io_code::kShortRead);
}

IoCode writeCode(Transfer transfer) {
  return codeOf(transfer, IoDirection::kWrite, io_code::kShortWrite);
}

// How a file system says that it keeps nothing to put on the disk for a
// descriptor: the file or directory is of a kind that it never syncs.
bool keepsNothingToSync(int error) { return error == EINVAL || error == EROFS; }

}  // namespace

IoCode lastError(IoDirection direction) {
  return ioCodeFromErrno(errno, direction);
}

IoCode openFailure(const SystemCalls& calls, int error, const Path& path) {
  struct stat info;
  bool directoryExists =
      error != ENOENT || (calls.stat(directoryOf(path).c_str(), &info) == 0 &&
                          S_ISDIR(info.st_mode));
  return ioCodeFromErrno(error, IoDirection::kOpen, directoryExists);
}

int openDescriptor(const SystemCalls& calls, const Path& path, int flags) {
  return retryInterrupted([&] {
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
  int result = lockDescriptor(calls, descriptor, operation | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    BreakableWait wait;
    result = lockDescriptor(calls, descriptor, operation);
  }
  return result == 0 ? io_code::kOk : lastError(IoDirection::kOther);
}

IoCode closeDescriptor(const SystemCalls& calls, int descriptor) {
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
  count = static_cast<std::size_t>(got);
  return io_code::kOk;
}

IoCode readWhole(const SystemCalls& calls, int descriptor,
                 std::span<char> bytes) {
  return readCode(transferWhole(bytes.size(), [&](std::size_t done) {
    return calls.read(descriptor, bytes.data() + done, bytes.size() - done);
  }));
}

IoCode readWholeAt(const SystemCalls& calls, int descriptor,
                   std::uint64_t offset, std::span<char> bytes) {
  return readCode(transferWhole(bytes.size(), [&](std::size_t done) {
    return calls.pread(descriptor, bytes.data() + done, bytes.size() - done,
                       static_cast<off_t>(offset + done));
  }));
}

IoCode writeWhole(const SystemCalls& calls, int descriptor,
                  std::span<const char> bytes) {
  return writeCode(transferWhole(bytes.size(), [&](std::size_t done) {
    return calls.write(descriptor, bytes.data() + done, bytes.size() - done);
  }));
}

IoCode writeWholeAt(const SystemCalls& calls, int descriptor,
                    std::uint64_t offset, std::span<const char> bytes) {
  return writeCode(transferWhole(bytes.size(), [&](std::size_t done) {
    return calls.pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(offset + done));
  }));
}

}  // namespace quipstow
