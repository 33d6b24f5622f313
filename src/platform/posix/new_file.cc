#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/file_calls.h"
#include "platform/posix/retry.h"
#include "platform/temporary_name.h"

namespace quipstow {
namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr std::size_t kCopyBufferSize = 4096;

// How a file system says that it lacks a way of naming a file (an unnamed
// file, a hard link, a rename that never replaces): FAT has no hard links,
// FUSE file systems no unnamed files, older kernels no rename flags.
bool lacksService(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ||
         error == EPERM || error == ENOSYS;
}

// A file system without Unix permissions (FAT, for one) refuses a change of
// mode and keeps the mode it gives every file.
bool lacksPermissions(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// A number from the system's random source; where there is none, one made
// of the time and the process id, which differ from run to run.
std::uint64_t unguessableNumber(const SystemCalls& calls) {
  std::uint64_t number = 0;
  if (calls.fillRandom(&number, sizeof number) == 0) return number;
  constexpr int kProcessIdShift = 32;
  return static_cast<std::uint64_t>(std::time(nullptr)) ^
         (static_cast<std::uint64_t>(::getpid()) << kProcessIdShift);
}

// Creates an empty file under a fresh hidden name in `directory`.
IoCode createTemporaryFile(const SystemCalls& calls, const Path& directory,
                           int& descriptor, Path& path) {
  Path prefix = directory;
  if (!prefix.append('/')) return io_code::kPathNotFound;
  return createUnderTemporaryName<Path>(
      prefix, [&] { return unguessableNumber(calls); },
      [&](const Path& candidate, bool& nameTaken) {
        descriptor =
            openDescriptor(calls, candidate, O_RDWR | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
          path = candidate;
          return io_code::kOk;
        }
        nameTaken = errno == EEXIST;
        return openFailure(calls, errno, candidate);
      });
}

// A new file has the mode that the system gives new files in its directory:
// the umask's, or the default ACL's. Where that leaves its owner unable to
// read and write it, both are lent to it.
IoCode lendOwnerAccess(const SystemCalls& calls, int descriptor,
                       GivenMode& givenMode) {
  struct stat info;
  if (calls.fstat(descriptor, &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  mode_t mode = info.st_mode & 07777;
  givenMode = {};
  if ((mode & kOwnerReadWrite) == kOwnerReadWrite) return io_code::kOk;
  if (calls.fchmod(descriptor, mode | kOwnerReadWrite) == 0) {
    givenMode = {true, mode};
    return io_code::kOk;
  }
  return lacksPermissions(errno) ? io_code::kOk
                                 : lastError(IoDirection::kOther);
}

// What a naming call's result means.
NamingOutcome outcomeOf(const SystemCalls& calls, int result,
                        const Path& target) {
  if (result == 0) return {Naming::kNamed};
  if (errno == EEXIST) return {Naming::kNameTaken};
  if (lacksService(errno)) return {Naming::kNotHere};
  return {Naming::kFailed, openFailure(calls, errno, target)};
}

// Copies all of `from` into the empty file `to` and puts it on the disk.
IoCode copyContent(const SystemCalls& calls, int from, int to) {
  char buffer[kCopyBufferSize];
  std::uint64_t offset = 0;
  while (true) {
    ssize_t got = retryInterrupted([&] {
      return calls.pread(from, buffer, sizeof buffer,
                         static_cast<off_t>(offset));
    });
    if (got < 0) return lastError(IoDirection::kRead);
    if (got == 0) break;
    std::size_t count = static_cast<std::size_t>(got);
    IoCode code = writeWholeAt(calls, to, offset, {buffer, count});
    if (code != io_code::kOk) return code;
    offset += count;
  }
  return syncDescriptor(calls, to) == 0 ? io_code::kOk
                                        : lastError(IoDirection::kWrite);
}

// Moves the file at `from` to a fresh temporary name beside it, `moved`.
IoCode moveToFreshTemporaryName(const SystemCalls& calls, const Path& from,
                                Path& moved) {
  Path prefix = directoryOf(from);
  if (!prefix.append('/')) return io_code::kPathNotFound;
  return createUnderTemporaryName<Path>(
      prefix, [&] { return unguessableNumber(calls); },
      [&](const Path& candidate, bool& nameTaken) {
        struct stat info;
        nameTaken = calls.lstat(candidate.c_str(), &info) == 0;
        if (nameTaken) return io_code::kFileExists;
        if (calls.rename(from.c_str(), candidate.c_str()) != 0) {
          return openFailure(calls, errno, candidate);
        }
        moved = candidate;
        return io_code::kOk;
      });
}

// The link gives the file its name beside the temporary one, which is
// removed after. A directory that lets no name be removed (a folder made
// append-only, reached through FUSE) would keep the temporary name as a
// second name of the tag file: that is found out before the link, as the
// file is moved to a fresh temporary name, and then the naming fails with
// the code of that move and leaves no new tag file.
NamingOutcome linkTemporaryFile(const SystemCalls& calls, NewFile& file,
                                const Path& target) {
  Path moved;
  IoCode code = moveToFreshTemporaryName(calls, file.temporaryPath, moved);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  file.temporaryPath = moved;
  const char* from = file.temporaryPath.c_str();
  NamingOutcome outcome =
      outcomeOf(calls, calls.link(from, target.c_str()), target);
  if (outcome.naming == Naming::kNamed) calls.unlink(from);
  return outcome;
}

// A hard link, else a rename that never replaces; either way the temporary
// name is gone once it worked.
NamingOutcome nameTemporaryFile(const SystemCalls& calls, NewFile& file,
                                const Path& target) {
  NamingOutcome outcome = linkTemporaryFile(calls, file, target);
  if (outcome.naming != Naming::kNotHere) return outcome;
  return outcomeOf(
      calls,
      calls.renameWithoutReplacing(file.temporaryPath.c_str(), target.c_str()),
      target);
}

// An unnamed file is linked under the name. Where the file system has
// unnamed files but can't link them (or on a host without /proc, where the
// link fails with ENOENT), it is copied into a temporary file, which is
// named in its place.
NamingOutcome linkUnnamedFile(const SystemCalls& calls, int descriptor,
                              NewFile& file, const Path& target) {
  int result = calls.linkUnnamed(descriptor, target.c_str());
  NamingOutcome outcome = result != 0 && errno == ENOENT
                              ? NamingOutcome{Naming::kNotHere}
                              : outcomeOf(calls, result, target);
  if (outcome.naming != Naming::kNotHere) return outcome;
  int copy = -1;
  IoCode code =
      createTemporaryFile(calls, directoryOf(target), copy, file.temporaryPath);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  file.way = NamingWay::kNameTemporaryFile;
  code = lendOwnerAccess(calls, copy, file.givenMode);
  if (code == io_code::kOk) code = copyContent(calls, descriptor, copy);
  calls.close(copy);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  return nameTemporaryFile(calls, file, target);
}

// No way comes after this one: a rename that fails as a lacking service
// does (EPERM, EINVAL) fails the naming with its code, where it would
// otherwise leave the file unnamed under its temporary name.
NamingOutcome renameIfFree(const SystemCalls& calls, const NewFile& file,
                           const Path& target) {
  struct stat info;
  if (calls.lstat(target.c_str(), &info) == 0) return {Naming::kNameTaken};
  if (errno != ENOENT) {
    return {Naming::kFailed, openFailure(calls, errno, target)};
  }
  NamingOutcome outcome = outcomeOf(
      calls, calls.rename(file.temporaryPath.c_str(), target.c_str()), target);
  if (outcome.naming != Naming::kNotHere) return outcome;
  return {Naming::kFailed, openFailure(calls, errno, target)};
}

// The last way, for file systems with neither hard links nor a rename that
// never replaces (FAT through FUSE, VirtualBox shared folders, 9p). Runs
// that create a file in the directory take turns by a lock on it; in its
// turn a run renames its temporary file to the name if the name is still
// free. So the file has its name only whole, as with the other ways, and a
// file that another run made under the name is never replaced. The lock
// holds between the runs that share the mount, as the tag file's own lock
// does; a program that takes no turn and makes the name in the moment
// between the look and the rename is not held off.
NamingOutcome renameInTurn(const SystemCalls& calls, const NewFile& file,
                           const Path& target) {
  int turn = openDescriptor(calls, directoryOf(target), O_RDONLY | O_DIRECTORY);
  if (turn < 0) return {Naming::kFailed, openFailure(calls, errno, target)};
  NamingOutcome outcome{Naming::kFailed};
  outcome.code = lockBreakably(calls, turn, LOCK_EX);
  if (outcome.code == io_code::kOk) outcome = renameIfFree(calls, file, target);
  calls.close(turn);
  return outcome;
}

}  // namespace

IoCode makeNewFile(const SystemCalls& calls, const Path& target,
                   int& descriptor, NewFile& file) {
  Path directory = directoryOf(target);
  file = {NamingWay::kLinkUnnamedFile, {}, {}};
  descriptor = calls.openUnnamed(directory.c_str(), kCreatedFileMode);
  if (descriptor < 0) {
    if (!lacksService(errno)) return openFailure(calls, errno, target);
    file.way = NamingWay::kNameTemporaryFile;
    IoCode code =
        createTemporaryFile(calls, directory, descriptor, file.temporaryPath);
    if (code != io_code::kOk) return code;
  }
  IoCode code = lendOwnerAccess(calls, descriptor, file.givenMode);
  if (code != io_code::kOk) {
    removeTemporaryName(calls, file);
    calls.close(descriptor);
  }
  return code;
}

NamingOutcome nameNewFile(const SystemCalls& calls, int descriptor,
                          NewFile& file, const Path& target) {
  NamingOutcome outcome{Naming::kNotHere};
  switch (file.way) {
    case NamingWay::kLinkUnnamedFile:
      outcome = linkUnnamedFile(calls, descriptor, file, target);
      break;
    case NamingWay::kNameTemporaryFile:
      outcome = nameTemporaryFile(calls, file, target);
      break;
  }
  if (outcome.naming == Naming::kNotHere) {
    outcome = renameInTurn(calls, file, target);
  }
  return outcome;
}

void removeTemporaryName(const SystemCalls& calls, const NewFile& file) {
  if (!file.temporaryPath.empty()) calls.unlink(file.temporaryPath.c_str());
}

IoCode giveModeBack(const SystemCalls& calls, int descriptor, GivenMode mode) {
  if (!mode.lent) return io_code::kOk;
  if (calls.fchmod(descriptor, mode.mode) == 0 || lacksPermissions(errno)) {
    return io_code::kOk;
  }
  return lastError(IoDirection::kOther);
}

// A directory that this user can't read can't be opened to be synced, and
// its names reach the disk when the file system puts them there, as ever.
IoCode syncDirectory(const SystemCalls& calls, const Path& directory) {
  int descriptor = openDescriptor(calls, directory, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return io_code::kOk;
  IoCode code = syncKept(calls, descriptor);
  calls.close(descriptor);
  return code;
}

}  // namespace quipstow
