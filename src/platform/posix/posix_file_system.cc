#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/console_host.h"
#include "platform/posix/errno_code.h"
#include "platform/posix/name_lookup.h"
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

// N of a name `directory`N.
std::optional<int> descriptorIn(std::string_view directory,
                                std::string_view path) {
  if (!path.starts_with(directory)) return std::nullopt;
  std::string_view digits = path.substr(directory.size());
  int descriptor = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return descriptor;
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
      return O_RDONLY;
    case Access::kReadWrite:
      return O_RDWR;
    case Access::kAppend:
      return deviceOrPipe ? O_WRONLY : O_RDWR;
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

int openDescriptor(const SystemCalls& calls, const std::string& path,
                   int flags) {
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
const PosixFileSystem::Lookup& PosixFileSystem::pathOf(std::string_view name) {
  auto found = paths_.find(std::string(name));
  if (found == paths_.end()) {
    Lookup lookup;
    lookup.code = resolveName(calls_, name, lookup.path);
    found = paths_.emplace(std::string(name), std::move(lookup)).first;
  }
  return found->second;
}

// A standard stream the caller closed, or a descriptor the program opened
// itself: opened again under such a name, one of the run's own files would be
// taken for a file the caller named.
bool PosixFileSystem::namesNoStreamOfTheCaller(const std::string& path) const {
  std::optional<int> stream = selfDescriptor(path);
  if (!stream) return false;
  if (*stream < kStandardStreamCount &&
      closedStreams_[static_cast<std::size_t>(*stream)]) {
    return true;
  }
  return held_.contains(*stream);
}

void PosixFileSystem::hold(int descriptor, FileHandle& handle) {
  handle = descriptor;
  held_.insert(handle);
}

IoCode PosixFileSystem::openFailure(int error, const std::string& path) const {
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
  const Lookup& lookup = pathOf(name);
  if (lookup.code != io_code::kOk) return lookup.code;
  const std::string& path = lookup.path;
  if (namesNoStreamOfTheCaller(path)) return io_code::kFileNotFound;
  if (access == Access::kReadWrite) return openDiskFile(path, handle);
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
IoCode PosixFileSystem::openDiskFile(const std::string& path,
                                     FileHandle& handle) {
  struct stat info;
  if (calls_.stat(path.c_str(), &info) == 0 && isDeviceOrPipe(info) &&
      !S_ISSOCK(info.st_mode)) {
    return io_code::kNotDiskFile;
  }
  IoCode code = openPath(path, O_RDWR, false, handle);
  if (code != io_code::kOk || !devices_.contains(handle)) return code;
  close(handle);
  return io_code::kNotDiskFile;
}

// Exclusive, so that a file that another run created in the meantime is
// never taken for a new one; through a link to a missing file, that file
// is created.
IoCode PosixFileSystem::openForWriting(std::string_view name,
                                       FileHandle& handle) {
  const Lookup& lookup = pathOf(name);
  if (lookup.code != io_code::kOk) return lookup.code;
  const std::string& path = lookup.path;
  if (namesNoStreamOfTheCaller(path)) return io_code::kFileNotFound;
  if (auto stream = callerDescriptor(path)) {
    return shareCallerStream(*stream, Access::kAppend, handle);
  }
  int descriptor = openDescriptor(calls_, path, O_RDWR | O_CREAT | O_EXCL);
  if (descriptor < 0 && errno == EEXIST) {
    struct stat info;
    bool danglingLink =
        calls_.lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        calls_.stat(path.c_str(), &info) != 0 && errno == ENOENT;
    if (!danglingLink) return io_code::kFileExists;
    descriptor = openDescriptor(calls_, path, O_RDWR | O_CREAT);
  }
  if (descriptor < 0) return openFailure(errno, path);
  hold(descriptor, handle);
  return io_code::kOk;
}

// The open of a pipe or device may wait for its other end without end, so
// the break key may end it; the open of a disk file is never interrupted.
IoCode PosixFileSystem::openPath(const std::string& path, int flags,
                                 bool deviceOrPipe, FileHandle& handle) {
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
  hold(descriptor, handle);
  if (isDeviceOrPipe(info)) {
    devices_[handle] = {false, calls_.isatty(descriptor) == 1, false};
  }
  return io_code::kOk;
}

// A pipe or device may wait for its other end without end; a disk file never.
bool PosixFileSystem::mayWaitWithoutEnd(FileHandle handle) const {
  auto device = devices_.find(handle);
  return device != devices_.end() && !device->second.onDisk;
}

IoCode PosixFileSystem::shareCallerStream(int stream, Access access,
                                          FileHandle& handle) {
  int streamFlags = calls_.fcntl(stream, F_GETFL, 0);
  if (streamFlags < 0) return io_code::kFileNotFound;
  if (!grants(streamFlags, access)) return io_code::kAccessDenied;
  int descriptor = calls_.fcntl(stream, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return lastError(IoDirection::kOpen);
  hold(descriptor, handle);
  struct stat info;
  bool onDisk = calls_.fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  devices_[handle] = {true, calls_.isatty(descriptor) == 1, onDisk};
  return io_code::kOk;
}

// As an open for reading and writing would answer, without the open: the
// file exists, is no directory or socket, has its owner-write bit, and this
// user may read and write it. A name whose directory can't be read may lead
// to a file all the same: it is left to the open, which fails with the code
// of that failure rather than have the file taken for a missing one.
bool PosixFileSystem::mayOpenForReadWrite(std::string_view name) {
  const Lookup& lookup = pathOf(name);
  if (lookup.code != io_code::kOk) return true;
  const std::string& path = lookup.path;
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
IoCode PosixFileSystem::lendOwnerAccess(int descriptor,
                                        std::optional<mode_t>& givenMode) {
  struct stat info;
  if (calls_.fstat(descriptor, &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  mode_t mode = info.st_mode & 07777;
  givenMode.reset();
  if ((mode & kOwnerReadWrite) == kOwnerReadWrite) return io_code::kOk;
  if (calls_.fchmod(descriptor, mode | kOwnerReadWrite) == 0) {
    givenMode = mode;
    return io_code::kOk;
  }
  return lacksPermissions(errno) ? io_code::kOk
                                 : lastError(IoDirection::kOther);
}

// Creates an empty file under a fresh hidden name in `directory`.
IoCode PosixFileSystem::createTemporaryFile(const std::string& directory,
                                            int& descriptor,
                                            std::string& path) {
  return createUnderTemporaryName(
      directory + "/", [&](const std::string& candidate, bool& nameTaken) {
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
  const Lookup& lookup = pathOf(name);
  if (lookup.code != io_code::kOk) return lookup.code;
  const std::string& target = lookup.path;
  if (namesNoStreamOfTheCaller(target)) return io_code::kFileNotFound;
  std::string directory = directoryOf(target);
  Unpublished file{Way::kLinkUnnamedFile, "", std::nullopt};
  int descriptor = calls_.openUnnamed(directory.c_str(), kCreatedFileMode);
  if (descriptor < 0) {
    if (!lacksService(errno)) return openFailure(errno, target);
    file.way = Way::kNameTemporaryFile;
    IoCode code =
        createTemporaryFile(directory, descriptor, file.temporaryPath);
    if (code != io_code::kOk) return code;
  }
  IoCode code = lendOwnerAccess(descriptor, file.givenMode);
  if (code != io_code::kOk) {
    if (!file.temporaryPath.empty()) calls_.unlink(file.temporaryPath.c_str());
    calls_.close(descriptor);
    return code;
  }
  hold(descriptor, handle);
  unpublished_.emplace(handle, std::move(file));
  return io_code::kOk;
}

// What a naming call's result means.
PosixFileSystem::NamingOutcome PosixFileSystem::outcomeOf(
    int result, const std::string& target) const {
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
    int descriptor, Unpublished& file, const std::string& target) {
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
    const Unpublished& file, const std::string& target) {
  const char* from = file.temporaryPath.c_str();
  NamingOutcome outcome = outcomeOf(calls_.link(from, target.c_str()), target);
  if (outcome.naming == Naming::kNamed) calls_.unlink(from);
  if (outcome.naming != Naming::kNotHere) return outcome;
  return outcomeOf(calls_.renameWithoutReplacing(from, target.c_str()), target);
}

// The last way, for file systems with neither hard links nor a rename that
// never replaces (FAT through FUSE, VirtualBox shared folders, 9p): the file
// is created under its name at once and locked before its content goes in.
// Unlike the other ways, others can see it before it is whole: a run that
// locks it in the moment between ends with "Incompatible tag file." (and
// loses nothing), and a power cut can leave it empty. A fill that fails
// takes the name away again, so that no empty tag file stays behind.
PosixFileSystem::NamingOutcome PosixFileSystem::fillFinalName(
    int descriptor, Unpublished& file, const std::string& target) {
  int created = openDescriptor(calls_, target, O_RDWR | O_CREAT | O_EXCL);
  if (created < 0) {
    return errno == EEXIST
               ? NamingOutcome{Naming::kNameTaken}
               : NamingOutcome{Naming::kFailed, openFailure(errno, target)};
  }
  IoCode code = lendOwnerAccess(created, file.givenMode);
  if (code == io_code::kOk && lockDescriptor(calls_, created, LOCK_EX) != 0) {
    code = lastError(IoDirection::kOther);
  }
  if (code == io_code::kOk) code = copyContent(descriptor, created);
  if (code != io_code::kOk) calls_.unlink(target.c_str());
  calls_.close(created);
  if (code != io_code::kOk) return {Naming::kFailed, code};
  if (!file.temporaryPath.empty()) calls_.unlink(file.temporaryPath.c_str());
  return {Naming::kNamed};
}

// The way chosen when the file was made is tried first; where the file
// system turns out to lack it, the next one takes over.
IoCode PosixFileSystem::publish(FileHandle handle, std::string_view name,
                                bool& nameTaken) {
  nameTaken = false;
  auto entry = unpublished_.find(handle);
  if (entry == unpublished_.end()) return io_code::kGeneralFailure;
  // A power cut must not leave the name on a file without its content.
  if (syncDescriptor(calls_, fd(handle)) != 0) {
    return lastError(IoDirection::kWrite);
  }
  const Lookup& lookup = pathOf(name);
  if (lookup.code != io_code::kOk) return lookup.code;
  const std::string& target = lookup.path;
  Unpublished& file = entry->second;
  NamingOutcome outcome{Naming::kNotHere};
  switch (file.way) {
    case Way::kLinkUnnamedFile:
      outcome = linkUnnamedFile(fd(handle), file, target);
      break;
    case Way::kNameTemporaryFile:
      outcome = nameTemporaryFile(file, target);
      break;
  }
  if (outcome.naming == Naming::kNotHere) {
    outcome = fillFinalName(fd(handle), file, target);
  }
  switch (outcome.naming) {
    case Naming::kNamed:
      if (file.givenMode) modesToRestore_[target] = *file.givenMode;
      unpublished_.erase(entry);
      EndingSignals::release();
      return io_code::kOk;
    case Naming::kNameTaken:
      nameTaken = true;
      return io_code::kOk;
    default:
      return outcome.code;
  }
}

IoCode PosixFileSystem::discardUnpublished(FileHandle handle) {
  auto entry = unpublished_.find(handle);
  if (entry == unpublished_.end()) return close(handle);
  const std::string& temporary = entry->second.temporaryPath;
  if (!temporary.empty()) calls_.unlink(temporary.c_str());
  unpublished_.erase(entry);
  IoCode code = close(handle);
  EndingSignals::release();
  return code;
}

IoCode PosixFileSystem::setNewFileMode(FileHandle handle,
                                       std::string_view name) {
  auto entry = modesToRestore_.find(pathOf(name).path);
  if (entry == modesToRestore_.end()) return io_code::kOk;
  mode_t mode = entry->second;
  modesToRestore_.erase(entry);
  if (calls_.fchmod(fd(handle), mode) == 0 || lacksPermissions(errno)) {
    return io_code::kOk;
  }
  return lastError(IoDirection::kOther);
}

// Another run may hold the lock for as long as it waits itself.
IoCode PosixFileSystem::lock(FileHandle handle, int operation) {
  BreakableWait wait;
  return lockDescriptor(calls_, fd(handle), operation) == 0
             ? io_code::kOk
             : lastError(IoDirection::kOther);
}

IoCode PosixFileSystem::lockExclusive(FileHandle handle) {
  return lock(handle, LOCK_EX);
}

IoCode PosixFileSystem::lockShared(FileHandle handle) {
  return lock(handle, LOCK_SH);
}

IoCode PosixFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  struct stat info;
  if (calls_.fstat(fd(handle), &info) != 0) {
    return lastError(IoDirection::kOther);
  }
  auto device = devices_.find(handle);
  isDevice = !S_ISREG(info.st_mode) ||
             (device != devices_.end() && device->second.callerStream);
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

// A terminal hands on each typed line with LF, where the console's Enter
// gives CR; it is turned into CR, so that each typed line is one line.
IoCode PosixFileSystem::read(FileHandle handle, std::span<char> bytes,
                             std::size_t& count) {
  std::optional<BreakableWait> wait;
  if (mayWaitWithoutEnd(handle)) wait.emplace();
  ssize_t got;
  do {
    got = calls_.read(fd(handle), bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return lastError(IoDirection::kRead);
  count = static_cast<std::size_t>(got);
  auto device = devices_.find(handle);
  if (device != devices_.end() && device->second.terminal) {
    std::replace(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(count),
                 kTerminalLineEnd, kConsoleLineEnd);
  }
  return io_code::kOk;
}

// A block for a disk file goes out whole; a pipe or a device may wait for
// its reader without end, and then every signal must end the run at once.
IoCode PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  if (mayWaitWithoutEnd(handle)) {
    BreakableWait wait;
    return writeWhole(calls_, fd(handle), bytes);
  }
  EndingSignalsHeld held;
  return writeWhole(calls_, fd(handle), bytes);
}

IoCode PosixFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  int result;
  do {
    result = calls_.ftruncate(fd(handle), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? io_code::kOk : lastError(IoDirection::kWrite);
}

IoCode PosixFileSystem::appendEveryWrite(FileHandle handle) {
  int flags = calls_.fcntl(fd(handle), F_GETFL, 0);
  if (flags < 0 || calls_.fcntl(fd(handle), F_SETFL, flags | O_APPEND) != 0) {
    return lastError(IoDirection::kOther);
  }
  return io_code::kOk;
}

IoCode PosixFileSystem::close(FileHandle handle) {
  devices_.erase(handle);
  held_.erase(handle);
  // On Linux the descriptor is gone even when close reports EINTR.
  if (calls_.close(fd(handle)) != 0 && errno != EINTR) {
    return lastError(IoDirection::kWrite);
  }
  return io_code::kOk;
}

bool PosixFileSystem::sameExistingFile(std::string_view first,
                                       std::string_view second) {
  const Lookup& firstLookup = pathOf(first);
  const Lookup& secondLookup = pathOf(second);
  const std::string& firstPath = firstLookup.path;
  const std::string& secondPath = secondLookup.path;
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

bool PosixFileSystem::heldUnderAnotherHandle(FileHandle handle) {
  struct stat file;
  if (calls_.fstat(fd(handle), &file) != 0) return false;
  for (FileHandle other : held_) {
    struct stat info;
    if (other != handle && calls_.fstat(fd(other), &info) == 0 &&
        info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace quipstow
