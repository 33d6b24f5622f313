#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/io_code.h"
#include "platform/posix/errno_code.h"
#include "platform/posix/name_lookup.h"
#include "platform/posix/retry.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// The file calls as the POSIX file services make them: each one made again
// where a signal interrupted it, each transfer whole, and each failure told
// as a code.

// The mode asked for a new file: less the umask, or as the directory's
// default ACL has it.
inline constexpr mode_t kCreatedFileMode = 0666;

// The code of the failure that the last call reported through errno.
IoCode lastError(IoDirection direction);

// Why an open or a naming of `path` failed with `error`: a missing file is
// "file not found" only where its directory exists.
IoCode openFailure(const SystemCalls& calls, int error, const Path& path);

// open with the flags that every open of the run takes, and a new file's
// mode; -1 with errno set where it fails.
int openDescriptor(const SystemCalls& calls, const Path& path, int flags);

// fsync and flock: 0, or -1 with errno set.
int syncDescriptor(const SystemCalls& calls, int descriptor);
int lockDescriptor(const SystemCalls& calls, int descriptor, int operation);

// Puts what the file system keeps for the descriptor on the disk: a file or
// directory of a kind that it never syncs has nothing to put there.
IoCode syncKept(const SystemCalls& calls, int descriptor);

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on the descriptor. Another
// run may hold it for as long as it waits itself, so the break key may end
// that wait; a lock that nobody holds is taken without one, so that a break
// then waits for the run's work to end.
IoCode lockBreakably(const SystemCalls& calls, int descriptor, int operation);

// On Linux the descriptor is gone even when close reports EINTR.
IoCode closeDescriptor(const SystemCalls& calls, int descriptor);

// One read: what it gave, up to the span's size, in `count`.
IoCode readSome(const SystemCalls& calls, int descriptor, std::span<char> bytes,
                std::size_t& count);

// What a transfer of a whole span came to: a file that ended first is a
// short read, a medium that took nothing more a short write.
inline IoCode transferCode(Transfer transfer, IoDirection direction) {
  switch (transfer) {
    case Transfer::kWhole:
      return io_code::kOk;
    case Transfer::kFailed:
      return lastError(direction);
    case Transfer::kEnded:
      break;
  }
  return direction == IoDirection::kRead ? io_code::kShortRead
                                         : io_code::kShortWrite;
}

// The whole span, read or written at the descriptor's position or at
// `offset`. Inline, as a record or a block of text comes with every one: the
// fewer calls stand between the program's loop and the system's, the less
// the return from each system call costs.
inline IoCode readWhole(const SystemCalls& calls, int descriptor,
                        std::span<char> bytes) {
  auto step = [&](std::size_t done) {
    return calls.read(descriptor, bytes.data() + done, bytes.size() - done);
  };
  return transferCode(transferWhole(bytes.size(), step), IoDirection::kRead);
}
inline IoCode readWholeAt(const SystemCalls& calls, int descriptor,
                          std::uint64_t offset, std::span<char> bytes) {
  auto step = [&](std::size_t done) {
    return calls.pread(descriptor, bytes.data() + done, bytes.size() - done,
                       static_cast<off_t>(offset + done));
  };
  return transferCode(transferWhole(bytes.size(), step), IoDirection::kRead);
}
inline IoCode writeWhole(const SystemCalls& calls, int descriptor,
                         std::span<const char> bytes) {
  auto step = [&](std::size_t done) {
    return calls.write(descriptor, bytes.data() + done, bytes.size() - done);
  };
  return transferCode(transferWhole(bytes.size(), step), IoDirection::kWrite);
}
inline IoCode writeWholeAt(const SystemCalls& calls, int descriptor,
                           std::uint64_t offset, std::span<const char> bytes) {
  auto step = [&](std::size_t done) {
    return calls.pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(offset + done));
  };
  return transferCode(transferWhole(bytes.size(), step), IoDirection::kWrite);
}

}  // namespace quipstow
