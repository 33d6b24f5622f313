#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/console_host.h"
#include "platform/posix/errno_code.h"
#include "platform/temporary_name.h"

namespace quipstow {
namespace {

// Less the umask, or as the directory's default ACL has it.
constexpr mode_t kCreatedFileMode = 0666;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr std::size_t kCopyBufferSize = 4096;
constexpr char kTerminalLineEnd = '\n';
constexpr char kConsoleLineEnd = '\r';
constexpr int kStandardStreamCount = 3;

int fd(FileHandle handle) { return static_cast<int>(handle); }

IoCode lastError(IoDirection direction) {
  return ioCodeFromErrno(errno, direction);
}

// The number that `digits` (nothing but decimal digits) spell, if an int
// holds it.
std::optional<int> decimalNumber(std::string_view digits) {
  constexpr int kMaxBeforeDigit = INT_MAX / 10;
  if (digits.empty()) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (number > kMaxBeforeDigit ||
        (number == kMaxBeforeDigit && digit > INT_MAX % 10)) {
      return std::nullopt;
    }
    number = number * 10 + digit;
  }
  return number;
}

// N of a name `directory`N.
std::optional<int> descriptorIn(std::string_view directory,
                                std::string_view path) {
  if (leading(path, directory.size()) != directory) return std::nullopt;
  path.remove_prefix(directory.size());
  return decimalNumber(path);
}

// The descriptor that a name gives of the streams the program was handed:
// /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N.
std::optional<int> callerDescriptor(std::string_view path) {
  constexpr std::string_view kStandardStreams[] = {"/dev/stdin", "/dev/stdout",
                                                   "/dev/stderr"};
  for (int descriptor = 0; descriptor < kStandardStreamCount; ++descriptor) {
    if (path == kStandardStreams[descriptor]) return descriptor;
  }
  return descriptorIn("/dev/fd/", path);
}

// The descriptor that a name gives of the program's own: a caller's stream,
// or /proc/self/fd/N, which is opened as a file of its own.
std::optional<int> selfDescriptor(std::string_view path) {
  if (auto descriptor = callerDescriptor(path)) return descriptor;
  return descriptorIn("/proc/self/fd/", path);
}

// Anything that exists and is neither an ordinary file nor a directory: a
// pipe, a terminal, another device, a socket.
bool isDeviceOrPipe(const struct stat& info) {
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// What may be opened for reading and writing: no directory, and no socket,
// which no open reaches.
bool isOpenable(const struct stat& info) {
  return !S_ISDIR(info.st_mode) && !S_ISSOCK(info.st_mode);
}

int accessFlags(Access access, bool deviceOrPipe) {
  switch (access) {
    case Access::kReadOnly:
    case Access::kReadDiskFile:
      return O_RDONLY;
    case Access::kReadWrite:
      return O_RDWR;
    case Access::kAppend:
      return deviceOrPipe ? O_WRONLY : O_RDWR | O_APPEND;
  }
  return O_RDWR;
}

bool grants(int streamFlags, Access access) {
  int mode = streamFlags & O_ACCMODE;
  return mode == O_RDWR ||
         mode == (access == Access::kReadOnly ? O_RDONLY : O_WRONLY);
}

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

int openDescriptor(const SystemCalls& calls, const Path& path, int flags) {
  int descriptor;
  do {
    descriptor = calls.open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY,
                            kCreatedFileMode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int lockDescriptor(const SystemCalls& calls, int descriptor, int operation) {
  int result;
  do {
    result = calls.flock(descriptor, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

int syncDescriptor(const SystemCalls& calls, int descriptor) {
  int result;
  do {
    result = calls.fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result;
}

IoCode readSome(const SystemCalls& calls, int descriptor, std::span<char> bytes,
                std::size_t& count) {
  ssize_t got;
  do {
    got = calls.read(descriptor, bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return lastError(IoDirection::kRead);
  count = static_cast<std::size_t>(got);
  return io_code::kOk;
}

// How a file system says that it keeps nothing to put on the disk for a
// descriptor: the file or directory is of a kind that it never syncs.
bool keepsNothingToSync(int error) { return error == EINVAL || error == EROFS; }

// On Linux the descriptor is gone even when close reports EINTR.
IoCode closeDescriptor(const SystemCalls& calls, int descriptor) {
  if (calls.close(descriptor) != 0 && errno != EINTR) {
    return lastError(IoDirection::kWrite);
  }
  return io_code::kOk;
}

IoCode writeWhole(const SystemCalls& calls, int descriptor,
                  std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put =
        calls.write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError(IoDirection::kWrite);
    if (put == 0) return io_code::kShortWrite;
    done += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

IoCode writeWholeAt(const SystemCalls& calls, int descriptor,
                    std::uint64_t offset, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put =
        calls.pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                     static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError(IoDirection::kWrite);
    if (put == 0) return io_code::kShortWrite;
    done += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

}  // namespace

// A name is looked up once: between a probe, a check and an open, another
// file of the name in another case must not take the place of the first.
// The name used longest ago makes room for a new one, so the two of a call
// that takes two are both kept.
PosixFileSystem::NamedPath& PosixFileSystem::lookUp(std::string_view name) {
  ++uses_;
  NamedPath* oldest = &names_[0];
  for (NamedPath& entry : names_) {
    if (entry.named && entry.name == name) {
      entry.lastUse = uses_;
      return entry;
    }
    if (entry.lastUse < oldest->lastUse) oldest = &entry;
  }
  NamedPath& entry = *oldest;
  entry.lastUse = uses_;
  entry.named = entry.name.assign(name);
  entry.code = resolveName(calls_, name, entry.path);
  entry.modeToRestore = {};
  return entry;
}

// A standard stream the caller closed, or a descriptor the program opened
// itself: opened again under such a name, one of the run's own files would be
// taken for a file the caller named.
bool PosixFileSystem::namesNoStreamOfTheCaller(const Path& path) const {
  std::optional<int> stream = selfDescriptor(path);
  if (!stream) return false;
  if (*stream < kStandardStreamCount &&
      closedStreams_[static_cast<std::size_t>(*stream)]) {
    return true;
  }
  return held_.contains(*stream);
}

// The path that a name leads to, for a call that opens or makes a file: it
// fails as the lookup did, and as for a missing file where the name is that
// of a stream the caller did not hand over.
IoCode PosixFileSystem::pathToOpen(std::string_view name, const Path*& path) {
  const NamedPath& lookup = lookUp(name);
  if (lookup.code != io_code::kOk) return lookup.code;
  if (namesNoStreamOfTheCaller(lookup.path)) return io_code::kFileNotFound;
  path = &lookup.path;
  return io_code::kOk;
}

// A descriptor beyond the ones that a run can have open at once is refused
// as the system refuses one beyond its limit.
IoCode PosixFileSystem::hold(int descriptor, const struct stat* identity,
                             const OpenDevice* device, FileHandle& handle) {
  Held held{device != nullptr, device != nullptr ? *device : OpenDevice{},
            identity != nullptr, identity != nullptr ? identity->st_dev : 0,
            identity != nullptr ? identity->st_ino : 0};
  if (!held_.put(descriptor, held)) {
    calls_.close(descriptor);
    return io_code::kTooManyOpenFiles;
  }
  handle = descriptor;
  return io_code::kOk;
}

const PosixFileSystem::OpenDevice* PosixFileSystem::deviceOf(
    FileHandle handle) const {
  const Held* held = held_.find(handle);
  return held != nullptr && held->isDevice ? &held->device : nullptr;
}

IoCode PosixFileSystem::openFailure(int error, const Path& path) const {
  struct stat info;
  bool directoryExists =
      error != ENOENT || (calls_.stat(directoryOf(path).c_str(), &info) == 0 &&
                          S_ISDIR(info.st_mode));
  return ioCodeFromErrno(error, IoDirection::kOpen, directoryExists);
}

// A stream the program was handed is shared for reading or for adding to
// it, as a filter shares it, so it is read or written where its caller
// left it.
IoCode PosixFileSystem::openExisting(std::string_view name, Access access,
                                     FileHandle& handle) {
  const Path* found = nullptr;
  IoCode code = pathToOpen(name, found);
  if (code != io_code::kOk) return code;
  const Path& path = *found;
  if (access == Access::kReadWrite) return openDiskFile(path, O_RDWR, handle);
  if (access == Access::kReadDiskFile) {
    // A stream the caller handed over is the caller's to read.
    if (callerDescriptor(path)) return io_code::kNotDiskFile;
    return openDiskFile(path, O_RDONLY, handle);
  }
  if (auto stream = callerDescriptor(path)) {
    return shareCallerStream(*stream, access, handle);
  }
  struct stat info;
  bool deviceOrPipe =
      calls_.stat(path.c_str(), &info) == 0 && isDeviceOrPipe(info);
  return openPath(path, accessFlags(access, deviceOrPipe), deviceOrPipe,
                  handle);
}

// The type is told before the open, so that no device or pipe is ever opened
// for writing, and again after it, for a file that was replaced in between.
// A socket is left to the open, which fails on it.
IoCode PosixFileSystem::openDiskFile(const Path& path, int flags,
                                     FileHandle& handle) {
  struct stat info;
  if (calls_.stat(path.c_str(), &info) == 0) {
    if (isDeviceOrPipe(info) && !S_ISSOCK(info.st_mode)) {
      return io_code::kNotDiskFile;
    }
    // As an open for writing refuses it; one for reading would take it.
    if (S_ISDIR(info.st_mode)) return io_code::kAccessDenied;
  }
  IoCode code = openPath(path, flags, false, handle);
  if (code != io_code::kOk) return code;
  if (deviceOf(handle) != nullptr) {
    close(handle);
    return io_code::kNotDiskFile;
  }
  if ((flags & O_ACCMODE) != O_RDWR) return io_code::kOk;
  code = openAppending(path, handle);
  if (code != io_code::kOk) close(handle);
  return code;
}

// Records go to the file's end as the system finds it at each write,
// whoever wrote there last: runs on this machine take turns through the
// lock, but one on another machine that shares the folder does not see it.
// They go through a descriptor of their own, as on Linux a positioned write
// through a descriptor opened for appending appends as well, and the header
// is written in place. It is opened with the file, as the file's mode may
// let no later open write it, and kept only where the path still led to the
// same file.
IoCode PosixFileSystem::openAppending(const Path& path, FileHandle handle) {
  int descriptor = openDescriptor(calls_, path, O_WRONLY | O_APPEND);
  if (descriptor < 0) return openFailure(errno, path);
  struct stat info;
  IoCode code = io_code::kOk;
  const Held* opened = held_.find(handle);
  if (calls_.fstat(descriptor, &info) != 0) {
    code = lastError(IoDirection::kOpen);
  } else if (opened == nullptr || !opened->identified ||
             opened->fileDevice != info.st_dev ||
             opened->inode != info.st_ino) {
    code = io_code::kAccessDenied;
  } else if (!recordFiles_.put(handle, RecordFile{descriptor})) {
    code = io_code::kTooManyOpenFiles;
  }
  if (code != io_code::kOk) calls_.close(descriptor);
  return code;
}

IoCode PosixFileSystem::openForWriting(std::string_view name,
                                       FileHandle& handle) {
  const Path* found = nullptr;
  IoCode code = pathToOpen(name, found);
  if (code != io_code::kOk) return code;
  const Path& path = *found;
  if (auto stream = callerDescriptor(path)) {
    return shareCallerStream(*stream, Access::kAppend, handle);
  }
  int descriptor =
      openDescriptor(calls_, path, O_RDWR | O_CREAT | O_EXCL | O_APPEND);
  if (descriptor >= 0) return holdCreatedUnderName(descriptor, path, handle);
  if (errno == EEXIST) {
    struct stat info;
    bool danglingLink =
        calls_.lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        calls_.stat(path.c_str(), &info) != 0 && errno == ENOENT;
    if (!danglingLink) return io_code::kFileExists;
    // Made where the link leads: its content is put on the disk at the end,
    // its name when that directory's file system puts it there.
    descriptor = openDescriptor(calls_, path, O_RDWR | O_CREAT | O_APPEND);
  }
  if (descriptor < 0) return openFailure(errno, path);
  return hold(descriptor, nullptr, nullptr, handle);
}

// A file created under its name is kept with its path, so that the name can
// be put on the disk with its content.
IoCode PosixFileSystem::holdCreatedUnderName(int descriptor, const Path& path,
                                             FileHandle& handle) {
  IoCode code = hold(descriptor, nullptr, nullptr, handle);
  if (code == io_code::kOk && !createdUnderName_.put(handle, path)) {
    close(handle);
    return io_code::kTooManyOpenFiles;
  }
  return code;
}

// The open of a pipe or device may wait for its other end without end, so
// the break key may end it; the open of a disk file is never interrupted.
IoCode PosixFileSystem::openPath(const Path& path, int flags, bool deviceOrPipe,
                                 FileHandle& handle) {
  std::optional<BreakableWait> wait;
  if (deviceOrPipe) wait.emplace();
  int descriptor = openDescriptor(calls_, path, flags);
  wait.reset();
  if (descriptor < 0) return openFailure(errno, path);
  struct stat info;
  if (calls_.fstat(descriptor, &info) != 0) {
    IoCode code = lastError(IoDirection::kOpen);
    calls_.close(descriptor);
    return code;
  }
  // A file without its owner-write bit is read-only, for root as well.
  if ((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & S_IWUSR) == 0) {
    calls_.close(descriptor);
    return io_code::kAccessDenied;
  }
  if (!isDeviceOrPipe(info)) return hold(descriptor, &info, nullptr, handle);
  OpenDevice device{false, calls_.isatty(descriptor) == 1, false};
  return hold(descriptor, &info, &device, handle);
}

// A pipe or device may wait for its other end without end; a disk file never.
bool PosixFileSystem::mayWaitWithoutEnd(FileHandle handle) const {
  const OpenDevice* device = deviceOf(handle);
  return device != nullptr && !device->onDisk;
}

IoCode PosixFileSystem::shareCallerStream(int stream, Access access,
                                          FileHandle& handle) {
  int streamFlags = calls_.fcntl(stream, F_GETFL, 0);
  if (streamFlags < 0) return io_code::kFileNotFound;
  if (!grants(streamFlags, access)) return io_code::kAccessDenied;
  int descriptor = calls_.fcntl(stream, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return lastError(IoDirection::kOpen);
  struct stat info;
  bool identified = calls_.fstat(descriptor, &info) == 0;
  bool onDisk = identified && S_ISREG(info.st_mode);
  OpenDevice device{true, calls_.isatty(descriptor) == 1, onDisk};
  return hold(descriptor, identified ? &info : nullptr, &device, handle);
}

// As an open for reading and writing would answer, without the open: the
// file exists, is no directory or socket, has its owner-write bit, and this
// user may read and write it. A name whose directory can't be read may lead
// to a file all the same: it is left to the open, which fails with the code
// of that failure rather than have the file taken for a missing one.
bool PosixFileSystem::mayOpenForReadWrite(std::string_view name) {
  const NamedPath& lookup = lookUp(name);
  if (lookup.code != io_code::kOk) return true;
  const Path& path = lookup.path;
  if (namesNoStreamOfTheCaller(path)) return false;
  if (auto stream = callerDescriptor(path)) {
    return calls_.fcntl(*stream, F_GETFD, 0) >= 0;
  }
  struct stat info;
  return calls_.stat(path.c_str(), &info) == 0 && isOpenable(info) &&
         (info.st_mode & S_IWUSR) != 0 &&
         calls_.faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// A new file has the mode that the system gives new files in its directory:
// the umask's, or the default ACL's. Where that leaves its owner unable to
// read and write it, both are lent to it, so that it can be opened again by
// its name; setNewFileMode gives the mode back.
IoCode PosixFileSystem::lendOwnerAccess(int descriptor, GivenMode& givenMode) {
  struct stat info;
  if (calls_.fstat(descriptor, &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  mode_t mode = info.st_mode & 07777;
  givenMode = {};
  if ((mode & kOwnerReadWrite) == kOwnerReadWrite) return io_code::kOk;
  if (calls_.fchmod(descriptor, mode | kOwnerReadWrite) == 0) {
    givenMode = {true, mode};
    return io_code::kOk;
  }
  return lacksPermissions(errno) ? io_code::kOk
                                 : lastError(IoDirection::kOther);
}

// A number from the system's random source; where there is none, one made
// of the time and the process id, which differ from run to run.
std::uint64_t PosixFileSystem::unguessableNumber() const {
  std::uint64_t number = 0;
  if (calls_.fillRandom(&number, sizeof number) == 0) return number;
  constexpr int kProcessIdShift = 32;
  return static_cast<std::uint64_t>(std::time(nullptr)) ^
         (static_cast<std::uint64_t>(::getpid()) << kProcessIdShift);
}

// Creates an empty file under a fresh hidden name in `directory`.
IoCode PosixFileSystem::createTemporaryFile(const Path& directory,
                                            int& descriptor, Path& path) {
  Path prefix = directory;
  if (!prefix.append('/')) return io_code::kPathNotFound;
  return createUnderTemporaryName<Path>(
      prefix, [this] { return unguessableNumber(); },
      [&](const Path& candidate, bool& nameTaken) {
        descriptor =
            openDescriptor(calls_, candidate, O_RDWR | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
          path = candidate;
          return io_code::kOk;
        }
        nameTaken = errno == EEXIST;
        return openFailure(errno, candidate);
      });
}

// The ending signals are held from here until the file is named or removed,
// so that none leaves a temporary file, or an empty file under the name.
IoCode PosixFileSystem::createUnpublished(std::string_view name,
                                          FileHandle& handle) {
  EndingSignals::hold();
  IoCode code = makeUnpublished(name, handle);
  if (code != io_code::kOk) EndingSignals::release();
  return code;
}

// An unnamed file where the file system has them, so that a run killed at
// any moment leaves nothing behind; else a file under a hidden temporary
// name, which only kill -9 or a power cut can leave.
IoCode PosixFileSystem::makeUnpublished(std::string_view name,
                                        FileHandle& handle) {
  const Path* found = nullptr;
  IoCode code = pathToOpen(name, found);
  if (code != io_code::kOk) return code;
  const Path& target = *found;
  if (unpublished_.full()) return io_code::kTooManyOpenFiles;
  Path directory = directoryOf(target);
  Unpublished file{Way::kLinkUnnamedFile, {}, {}};
  int descriptor = calls_.openUnnamed(directory.c_str(), kCreatedFileMode);
  if (descriptor < 0) {
    if (!lacksService(errno)) return openFailure(errno, target);
    file.way = Way::kNameTemporaryFile;
    code = createTemporaryFile(directory, descriptor, file.temporaryPath);
    if (code != io_code::kOk) return code;
  }
  code = lendOwnerAccess(descriptor, file.givenMode);
  if (code != io_code::kOk) {
    if (!file.temporaryPath.empty()) calls_.unlink(file.temporaryPath.c_str());
    calls_.close(descriptor);
    return code;
  }
  code = hold(descriptor, nullptr, nullptr, handle);
  if (code != io_code::kOk) {
    if (!file.temporaryPath.empty()) calls_.unlink(file.temporaryPath.c_str());
    return code;
  }
  unpublished_.put(handle, file);
  return io_code::kOk;
}

// What a naming call's result means.
PosixFileSystem::NamingOutcome PosixFileSystem::outcomeOf(
    int result, const Path& target) const {
  if (result == 0) return {Naming::kNamed};
  if (errno == EEXIST) return {Naming::kNameTaken};
  if (lacksService(errno)) return {Naming::kNotHere};
  return {Naming::kFailed, openFailure(errno, target)};
}

// Copies all of `from` into the empty file `to` and puts it on the disk.
IoCode PosixFileSystem::copyContent(int from, int to) {
  char buffer[kCopyBufferSize];
  std::uint64_t offset = 0;
  while (true) {
    ssize_t got =
        calls_.pread(from, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastError(IoDirection::kRead);
    if (got == 0) break;
    std::size_t count = static_cast<std::size_t>(got);
    IoCode code = writeWholeAt(calls_, to, offset, {buffer, count});
    if (code != io_code::kOk) return code;
    offset += count;
  }
  return syncDescriptor(calls_, to) == 0 ? io_code::kOk
                                         : lastError(IoDirection::kWrite);
}

// An unnamed file is linked under the name. Where the file system has
// unnamed files but can't link them (or on a host without /proc, where the
// link fails with ENOENT), it is copied into a temporary file, which is
// named in its place.
PosixFileSystem::NamingOutcome PosixFileSystem::linkUnnamedFile(
    int descriptor, Unpublished& file, const Path& target) {
  int result = calls_.linkUnnamed(descriptor, target.c_str());
  NamingOutcome outcome = result != 0 && errno == ENOENT
                              ? NamingOutcome{Naming::kNotHere}
                              : outcomeOf(result, target);
  if (outcome.naming != Naming::kNotHere) return outcome;
  int copy = -1;
  IoCode code =
      createTemporaryFile(directoryOf(target), copy, file.temporaryPath);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  file.way = Way::kNameTemporaryFile;
  code = lendOwnerAccess(copy, file.givenMode);
  if (code == io_code::kOk) code = copyContent(descriptor, copy);
  calls_.close(copy);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  return nameTemporaryFile(file, target);
}

// A hard link, else a rename that never replaces; either way the temporary
// name is gone once it worked.
PosixFileSystem::NamingOutcome PosixFileSystem::nameTemporaryFile(
    Unpublished& file, const Path& target) {
  NamingOutcome outcome = linkTemporaryFile(file, target);
  if (outcome.naming != Naming::kNotHere) return outcome;
  return outcomeOf(
      calls_.renameWithoutReplacing(file.temporaryPath.c_str(), target.c_str()),
      target);
}

// The link gives the file its name beside the temporary one, which is
// removed after. A directory that lets no name be removed (a folder made
// append-only, reached through FUSE) would keep the temporary name as a
// second name of the tag file: that is found out before the link, as the
// file is moved to a fresh temporary name, and then the naming fails with
// the code of that move and leaves no new tag file.
PosixFileSystem::NamingOutcome PosixFileSystem::linkTemporaryFile(
    Unpublished& file, const Path& target) {
  Path moved;
  IoCode code = moveToFreshTemporaryName(file.temporaryPath, moved);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  file.temporaryPath = moved;
  const char* from = file.temporaryPath.c_str();
  NamingOutcome outcome = outcomeOf(calls_.link(from, target.c_str()), target);
  if (outcome.naming == Naming::kNamed) calls_.unlink(from);
  return outcome;
}

// Moves the file at `from` to a fresh temporary name beside it, `moved`.
IoCode PosixFileSystem::moveToFreshTemporaryName(const Path& from,
                                                 Path& moved) {
  Path prefix = directoryOf(from);
  if (!prefix.append('/')) return io_code::kPathNotFound;
  return createUnderTemporaryName<Path>(
      prefix, [this] { return unguessableNumber(); },
      [&](const Path& candidate, bool& nameTaken) {
        struct stat info;
        nameTaken = calls_.lstat(candidate.c_str(), &info) == 0;
        if (nameTaken) return io_code::kFileExists;
        if (calls_.rename(from.c_str(), candidate.c_str()) != 0) {
          return openFailure(errno, candidate);
        }
        moved = candidate;
        return io_code::kOk;
      });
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
PosixFileSystem::NamingOutcome PosixFileSystem::renameInTurn(
    const Unpublished& file, const Path& target) {
  int turn =
      openDescriptor(calls_, directoryOf(target), O_RDONLY | O_DIRECTORY);
  if (turn < 0) return {Naming::kFailed, openFailure(errno, target)};
  NamingOutcome outcome{Naming::kFailed};
  outcome.code = lock(turn, LOCK_EX);
  if (outcome.code == io_code::kOk) outcome = renameIfFree(file, target);
  calls_.close(turn);
  return outcome;
}

PosixFileSystem::NamingOutcome PosixFileSystem::renameIfFree(
    const Unpublished& file, const Path& target) {
  struct stat info;
  if (calls_.lstat(target.c_str(), &info) == 0) return {Naming::kNameTaken};
  if (errno != ENOENT) {
    return {Naming::kFailed, openFailure(errno, target)};
  }
  return outcomeOf(calls_.rename(file.temporaryPath.c_str(), target.c_str()),
                   target);
}

// The way chosen when the file was made is tried first; where the file
// system turns out to lack it, the next one takes over.
IoCode PosixFileSystem::publish(FileHandle handle, std::string_view name) {
  Unpublished* entry = unpublished_.find(handle);
  if (entry == nullptr) return io_code::kGeneralFailure;
  // A power cut must not leave the name on a file without its content.
  if (syncDescriptor(calls_, fd(handle)) != 0) {
    return lastError(IoDirection::kWrite);
  }
  NamedPath& named = lookUp(name);
  if (named.code != io_code::kOk) return named.code;
  const Path& target = named.path;
  Unpublished& file = *entry;
  NamingOutcome outcome{Naming::kNotHere};
  switch (file.way) {
    case Way::kLinkUnnamedFile:
      outcome = linkUnnamedFile(fd(handle), file, target);
      break;
    case Way::kNameTemporaryFile:
      outcome = nameTemporaryFile(file, target);
      break;
  }
  if (outcome.naming == Naming::kNotHere) outcome = renameInTurn(file, target);
  switch (outcome.naming) {
    case Naming::kNamed: {
      named.modeToRestore = file.givenMode;
      unpublished_.erase(handle);
      // The new name, and the temporary name gone, reach the disk now.
      IoCode code = syncDirectory(directoryOf(target));
      EndingSignals::release();
      return code;
    }
    case Naming::kNameTaken:
      return io_code::kFileExists;
    default:
      return outcome.code;
  }
}

IoCode PosixFileSystem::discardUnpublished(FileHandle handle) {
  const Unpublished* entry = unpublished_.find(handle);
  if (entry == nullptr) return close(handle);
  if (!entry->temporaryPath.empty()) {
    calls_.unlink(entry->temporaryPath.c_str());
  }
  unpublished_.erase(handle);
  IoCode code = close(handle);
  EndingSignals::release();
  return code;
}

IoCode PosixFileSystem::setNewFileMode(FileHandle handle,
                                       std::string_view name) {
  NamedPath& named = lookUp(name);
  if (!named.modeToRestore.lent) return io_code::kOk;
  mode_t mode = named.modeToRestore.mode;
  named.modeToRestore = {};
  if (calls_.fchmod(fd(handle), mode) == 0 || lacksPermissions(errno)) {
    return io_code::kOk;
  }
  return lastError(IoDirection::kOther);
}

IoCode PosixFileSystem::makeDurable(FileHandle handle) {
  if (syncDescriptor(calls_, fd(handle)) != 0 && !keepsNothingToSync(errno)) {
    return lastError(IoDirection::kWrite);
  }
  const Path* created = createdUnderName_.find(handle);
  return created != nullptr ? syncDirectory(directoryOf(*created))
                            : io_code::kOk;
}

// The names in a directory reach the disk with the directory's own sync. A
// directory that this user can't read can't be opened to be synced, and its
// names reach the disk when the file system puts them there, as ever.
IoCode PosixFileSystem::syncDirectory(const Path& directory) {
  int descriptor = openDescriptor(calls_, directory, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return io_code::kOk;
  int result = syncDescriptor(calls_, descriptor);
  int error = errno;
  calls_.close(descriptor);
  if (result == 0 || keepsNothingToSync(error)) return io_code::kOk;
  return ioCodeFromErrno(error, IoDirection::kWrite);
}

// Another run may hold the lock for as long as it waits itself, so the
// break key may end that wait; a lock that nobody holds is taken without
// one, so that a break then waits for the run's work to end.
IoCode PosixFileSystem::lock(FileHandle handle, int operation) {
  int result = lockDescriptor(calls_, fd(handle), operation | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    BreakableWait wait;
    result = lockDescriptor(calls_, fd(handle), operation);
  }
  return result == 0 ? io_code::kOk : lastError(IoDirection::kOther);
}

IoCode PosixFileSystem::lock(FileHandle handle, LockMode mode) {
  return lock(handle, mode == LockMode::kShared ? LOCK_SH : LOCK_EX);
}

IoCode PosixFileSystem::isStreamOrDevice(FileHandle handle,
                                         bool& streamOrDevice) {
  struct stat info;
  if (calls_.fstat(fd(handle), &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  const OpenDevice* device = deviceOf(handle);
  streamOrDevice =
      !S_ISREG(info.st_mode) || (device != nullptr && device->callerStream);
  return io_code::kOk;
}

IoCode PosixFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  struct stat info;
  if (calls_.fstat(fd(handle), &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  bytes = static_cast<std::uint64_t>(info.st_size);
  return io_code::kOk;
}

IoCode PosixFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                               std::span<char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got =
        calls_.pread(fd(handle), bytes.data() + done, bytes.size() - done,
                     static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastError(IoDirection::kRead);
    if (got == 0) return io_code::kShortRead;
    done += static_cast<std::size_t>(got);
  }
  return io_code::kOk;
}

IoCode PosixFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                std::span<const char> bytes) {
  EndingSignalsHeld held;
  return writeWholeAt(calls_, fd(handle), offset, bytes);
}

IoCode PosixFileSystem::readNext(FileHandle handle, std::span<char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t count = 0;
    IoCode code = readSome(calls_, fd(handle), bytes.subspan(done), count);
    if (code != io_code::kOk) return code;
    if (count == 0) return io_code::kShortRead;
    done += count;
  }
  return io_code::kOk;
}

// A disk file's read never waits; a pipe's or a device's may, without end.
IoCode PosixFileSystem::read(FileHandle handle, std::span<char> bytes,
                             std::size_t& count) {
  const OpenDevice* device = deviceOf(handle);
  if (device == nullptr || device->onDisk) {
    return readSome(calls_, fd(handle), bytes, count);
  }
  BreakableWait wait;
  return readDevice(handle, *device, bytes, count);
}

// A terminal hands on each typed line with LF, where the console's Enter
// gives CR; it is turned into CR, so that each typed line is one line.
IoCode PosixFileSystem::readDevice(FileHandle handle, const OpenDevice& device,
                                   std::span<char> bytes, std::size_t& count) {
  IoCode code = readSome(calls_, fd(handle), bytes, count);
  if (code == io_code::kOk && device.terminal) {
    std::replace(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(count),
                 kTerminalLineEnd, kConsoleLineEnd);
  }
  return code;
}

// A block for a disk file goes out whole; a pipe or a device may wait for
// its reader without end, and then every signal must end the run at once.
IoCode PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  if (const RecordFile* records = recordFiles_.find(handle)) {
    EndingSignalsHeld held;
    return writeWhole(calls_, records->appending, bytes);
  }
  if (mayWaitWithoutEnd(handle)) {
    BreakableWait wait;
    return writeWhole(calls_, fd(handle), bytes);
  }
  EndingSignalsHeld held;
  return writeWhole(calls_, fd(handle), bytes);
}

IoCode PosixFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  return calls_.lseek(fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0
             ? lastError(IoDirection::kOther)
             : io_code::kOk;
}

IoCode PosixFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  int result;
  do {
    result = calls_.ftruncate(fd(handle), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? io_code::kOk : lastError(IoDirection::kWrite);
}

// A file's records may go through a descriptor of their own, which is
// closed first.
IoCode PosixFileSystem::close(FileHandle handle) {
  IoCode code = io_code::kOk;
  if (const RecordFile* records = recordFiles_.find(handle)) {
    int appending = records->appending;
    recordFiles_.erase(handle);
    code = closeDescriptor(calls_, appending);
  }
  held_.erase(handle);
  createdUnderName_.erase(handle);
  IoCode closed = closeDescriptor(calls_, fd(handle));
  return code != io_code::kOk ? code : closed;
}

bool PosixFileSystem::sameExistingFile(std::string_view first,
                                       std::string_view second) {
  const NamedPath& firstLookup = lookUp(first);
  const NamedPath& secondLookup = lookUp(second);
  const Path& firstPath = firstLookup.path;
  const Path& secondPath = secondLookup.path;
  if (firstLookup.code != io_code::kOk || secondLookup.code != io_code::kOk ||
      namesNoStreamOfTheCaller(firstPath) ||
      namesNoStreamOfTheCaller(secondPath)) {
    return false;
  }
  struct stat a;
  struct stat b;
  return calls_.stat(firstPath.c_str(), &a) == 0 &&
         calls_.stat(secondPath.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Told from what the opens found, without another call.
bool PosixFileSystem::heldUnderAnotherHandle(FileHandle handle) {
  const Held* file = held_.find(handle);
  if (file == nullptr || !file->identified) return false;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const Held& other = held_.valueAt(i);
    if (held_.handleAt(i) != handle && other.identified &&
        other.fileDevice == file->fileDevice && other.inode == file->inode) {
      return true;
    }
  }
  return false;
}

}  // namespace quipstow
