#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/console_host.h"
#include "platform/posix/errno_code.h"
#include "platform/posix/name_lookup.h"
#include "platform/temporary_name.h"

namespace quipstow {
namespace {

constexpr mode_t kCreatedFileMode = 0666;  // less the umask
// The mode of a new tag file until setNewFileMode, so that it can be opened
// again by its name for reading and writing whatever the umask.
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr std::size_t kCopyBufferSize = 4096;
constexpr char kTerminalLineEnd = '\n';
constexpr char kConsoleLineEnd = '\r';

int fd(FileHandle handle) { return static_cast<int>(handle); }

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

IoCode openFailure(int error, const std::string& path) {
  return ioCodeFromErrno(error, IoDirection::kOpen,
                         error != ENOENT || isDirectory(directoryOf(path)));
}

IoCode lastError(IoDirection direction) {
  return ioCodeFromErrno(errno, direction);
}

// A file without its owner-write bit is read-only, for root as well.
bool hasReadOnlyAttribute(int descriptor) {
  struct stat info;
  return ::fstat(descriptor, &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

int openDescriptor(const std::string& path, int flags,
                   mode_t mode = kCreatedFileMode) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// The descriptor that a name gives of the streams the program was handed:
// /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N.
std::optional<int> callerDescriptor(std::string_view path) {
  constexpr std::string_view kStandardStreams[] = {"/dev/stdin", "/dev/stdout",
                                                   "/dev/stderr"};
  constexpr std::string_view kDescriptorDirectory = "/dev/fd/";
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    if (path == kStandardStreams[descriptor]) return descriptor;
  }
  if (!path.starts_with(kDescriptorDirectory)) return std::nullopt;
  std::string_view digits = path.substr(kDescriptorDirectory.size());
  int descriptor = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return descriptor;
}

// Anything that exists and is neither an ordinary file nor a directory: a
// pipe, a terminal, another device.
bool isDeviceOrPipe(const struct stat& info) {
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool isDeviceOrPipe(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && isDeviceOrPipe(info);
}

bool isDanglingLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
         ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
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

int lockDescriptor(int descriptor) {
  int result;
  do {
    result = ::flock(descriptor, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

int syncDescriptor(int descriptor) {
  int result;
  do {
    result = ::fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result;
}

IoCode writeWholeAt(int descriptor, std::uint64_t offset,
                    std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError(IoDirection::kWrite);
    if (put == 0) return io_code::kShortWrite;
    done += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

// Copies all of `from` into the empty file `to` and puts it on the disk.
IoCode copyContent(int from, int to) {
  char buffer[kCopyBufferSize];
  std::uint64_t offset = 0;
  while (true) {
    ssize_t got =
        ::pread(from, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastError(IoDirection::kRead);
    if (got == 0) break;
    std::size_t count = static_cast<std::size_t>(got);
    IoCode code = writeWholeAt(to, offset, {buffer, count});
    if (code != io_code::kOk) return code;
    offset += count;
  }
  return syncDescriptor(to) == 0 ? io_code::kOk
                                 : lastError(IoDirection::kWrite);
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// While it lives, new files get read and write access for their owner even
// where the umask would take it away; the rest of the umask still holds.
class OwnerAccessScope {
 public:
  OwnerAccessScope() : previous_(currentUmask()) {
    ::umask(previous_ & ~kOwnerReadWrite);
  }
  ~OwnerAccessScope() { ::umask(previous_); }
  OwnerAccessScope(const OwnerAccessScope&) = delete;
  OwnerAccessScope& operator=(const OwnerAccessScope&) = delete;

 private:
  mode_t previous_;
};

// How a file system says that it lacks a way of naming a file (an unnamed
// file, a hard link, a rename that never replaces): FAT has no hard links,
// FUSE file systems no unnamed files, older kernels no rename flags.
bool lacksService(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ||
         error == EPERM || error == ENOSYS;
}

enum class Naming { kNamed, kNameTaken, kNotHere, kFailed };

// What a naming call's result means; after kFailed errno tells why.
Naming namingOutcome(int result) {
  if (result == 0) return Naming::kNamed;
  if (errno == EEXIST) return Naming::kNameTaken;
  return lacksService(errno) ? Naming::kNotHere : Naming::kFailed;
}

// Creates an empty file under a fresh hidden name in `directory`.
IoCode createTemporaryFile(const std::string& directory, int& descriptor,
                           std::string& path) {
  return createUnderTemporaryName(
      directory + "/", [&](const std::string& candidate, bool& nameTaken) {
        descriptor = openDescriptor(candidate, O_RDWR | O_CREAT | O_EXCL,
                                    kOwnerReadWrite);
        if (descriptor >= 0) {
          path = candidate;
          return io_code::kOk;
        }
        nameTaken = errno == EEXIST;
        return openFailure(errno, candidate);
      });
}

// Gives an unnamed file a temporary name too, by copying it, for a file
// system that has unnamed files but can't link them (or a host without
// /proc, where the link fails with ENOENT).
IoCode copyToTemporaryFile(int unnamed, const std::string& directory,
                           std::string& path) {
  int copy = -1;
  IoCode code = createTemporaryFile(directory, copy, path);
  if (code != io_code::kOk) return code;
  code = copyContent(unnamed, copy);
  ::close(copy);
  if (code != io_code::kOk) {
    ::unlink(path.c_str());
    path.clear();
  }
  return code;
}

// A temporary file gets its name by a hard link, else by a rename that never
// replaces; either way the temporary name is gone once it worked.
Naming nameTemporaryFile(const NamingCalls& calls, const std::string& from,
                         const std::string& to) {
  Naming naming = namingOutcome(calls.linkFile(from, to));
  if (naming == Naming::kNamed) ::unlink(from.c_str());
  if (naming != Naming::kNotHere) return naming;
  return namingOutcome(calls.renameWithoutReplacing(from, to));
}

// The last way, for file systems with neither hard links nor a rename that
// never replaces (FAT through FUSE, VirtualBox shared folders, 9p): the file
// is created under its name at once and locked before its content goes in.
// Unlike the other ways, others can see it before it is whole: a run that
// locks it in the moment between ends with "Incompatible tag file." (and
// loses nothing), and a power cut can leave it empty.
Naming createUnderItsName(int from, const std::string& target) {
  OwnerAccessScope ownerAccess;
  int created =
      openDescriptor(target, O_RDWR | O_CREAT | O_EXCL, kOwnerReadWrite);
  if (created < 0) {
    return errno == EEXIST ? Naming::kNameTaken : Naming::kFailed;
  }
  bool filled = lockDescriptor(created) == 0 &&
                copyContent(from, created) == io_code::kOk;
  int error = errno;
  ::close(created);
  errno = error;
  return filled ? Naming::kNamed : Naming::kFailed;
}

#if QUIPSTOW_LINUX_CALLS
// The Linux services. Each is one call, so that a build for another system
// can leave it out and keep the portable ways alone.

int openUnnamedFile(const std::string& directory) {
  return openDescriptor(directory, O_TMPFILE | O_RDWR, kOwnerReadWrite);
}

// Linked through /proc, which every user may do; a link from the descriptor
// itself (AT_EMPTY_PATH) takes a capability that users lack.
int linkUnnamedFile(int descriptor, const std::string& target) {
  std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(),
                  AT_SYMLINK_FOLLOW);
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                     RENAME_NOREPLACE);
}
#else
// Built without the Linux services, each of them fails as on a system that
// lacks it, and the portable ways are taken.

int lackedService() {
  errno = ENOSYS;
  return -1;
}

int openUnnamedFile(const std::string&) { return lackedService(); }

int linkUnnamedFile(int, const std::string&) { return lackedService(); }

int renameWithoutReplacing(const std::string&, const std::string&) {
  return lackedService();
}
#endif

int linkFile(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str());
}

}  // namespace

NamingCalls systemNamingCalls() {
  return {openUnnamedFile, linkUnnamedFile, linkFile, renameWithoutReplacing};
}

// A stream the program was handed is shared for reading or for adding to
// it, as a filter shares it, so it is read or written where its caller
// left it; an open for reading and writing (the tag file's) opens the name
// anew.
IoCode PosixFileSystem::openExisting(std::string_view name, Access access,
                                     FileHandle& handle) {
  std::string path = resolveName(name);
  if (access != Access::kReadWrite) {
    if (auto stream = callerDescriptor(path)) {
      return shareCallerStream(*stream, access, handle);
    }
  }
  bool deviceOrPipe = isDeviceOrPipe(path);
  return openPath(path, accessFlags(access, deviceOrPipe), deviceOrPipe,
                  handle);
}

// Exclusive, so that a file that another run created in the meantime is
// never taken for a new one; through a link to a missing file, that file
// is created.
IoCode PosixFileSystem::openForWriting(std::string_view name,
                                       FileHandle& handle) {
  std::string path = resolveName(name);
  if (auto stream = callerDescriptor(path)) {
    return shareCallerStream(*stream, Access::kAppend, handle);
  }
  int descriptor = openDescriptor(path, O_RDWR | O_CREAT | O_EXCL);
  if (descriptor < 0 && errno == EEXIST && isDanglingLink(path)) {
    descriptor = openDescriptor(path, O_RDWR | O_CREAT);
  }
  if (descriptor < 0 && errno == EEXIST) return io_code::kFileExists;
  if (descriptor < 0) return openFailure(errno, path);
  handle = descriptor;
  return io_code::kOk;
}

// The open of a pipe or device may wait for its other end without end, so
// the break key may end it; the open of a disk file is never interrupted.
IoCode PosixFileSystem::openPath(const std::string& path, int flags,
                                 bool deviceOrPipe, FileHandle& handle) {
  std::optional<BreakableWait> wait;
  if (deviceOrPipe) wait.emplace();
  int descriptor = openDescriptor(path, flags);
  wait.reset();
  if (descriptor < 0) return openFailure(errno, path);
  if ((flags & O_ACCMODE) != O_RDONLY && hasReadOnlyAttribute(descriptor)) {
    ::close(descriptor);
    return io_code::kAccessDenied;
  }
  handle = descriptor;
  struct stat info;
  if (::fstat(descriptor, &info) == 0 && isDeviceOrPipe(info)) {
    devices_[handle] = {false, ::isatty(descriptor) == 1, false};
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
  int streamFlags = ::fcntl(stream, F_GETFL);
  if (streamFlags < 0) return io_code::kFileNotFound;
  if (!grants(streamFlags, access)) return io_code::kAccessDenied;
  int descriptor = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return lastError(IoDirection::kOpen);
  handle = descriptor;
  struct stat info;
  bool onDisk = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  devices_[handle] = {true, ::isatty(descriptor) == 1, onDisk};
  return io_code::kOk;
}

std::optional<bool> PosixFileSystem::deviceAccessible(std::string_view name) {
  std::string path = resolveName(name);
  if (auto stream = callerDescriptor(path)) {
    return ::fcntl(*stream, F_GETFD) >= 0;
  }
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !isDeviceOrPipe(info)) {
    return std::nullopt;
  }
  return (info.st_mode & S_IWUSR) != 0 &&
         ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// An unnamed file where the file system has them, so that a run killed at
// any moment leaves nothing behind; else a file under a hidden temporary
// name, which such a run leaves.
IoCode PosixFileSystem::createUnpublished(std::string_view name,
                                          FileHandle& handle) {
  std::string target = resolveName(name);
  std::string directory = directoryOf(target);
  OwnerAccessScope ownerAccess;
  std::string path;
  int descriptor = calls_.openUnnamedFile(directory);
  if (descriptor < 0) {
    if (!lacksService(errno)) return openFailure(errno, target);
    IoCode code = createTemporaryFile(directory, descriptor, path);
    if (code != io_code::kOk) return code;
  }
  handle = descriptor;
  unpublished_[handle] = path;
  return io_code::kOk;
}

// Each way of naming the file is tried in turn until one is there: linking
// the unnamed file, linking or renaming a temporary file, creating the name.
IoCode PosixFileSystem::publish(FileHandle handle, std::string_view name,
                                bool& nameTaken) {
  nameTaken = false;
  auto entry = unpublished_.find(handle);
  if (entry == unpublished_.end()) return io_code::kGeneralFailure;
  // A power cut must not leave the name on a file without its content.
  if (syncDescriptor(fd(handle)) != 0) return lastError(IoDirection::kWrite);
  std::string target = resolveName(name);
  std::string& temporary = entry->second;
  Naming naming = Naming::kNotHere;
  if (temporary.empty()) {
    int linked = calls_.linkUnnamedFile(fd(handle), target);
    naming = linked != 0 && errno == ENOENT ? Naming::kNotHere
                                            : namingOutcome(linked);
    if (naming == Naming::kNotHere) {
      OwnerAccessScope ownerAccess;
      IoCode code =
          copyToTemporaryFile(fd(handle), directoryOf(target), temporary);
      if (code != io_code::kOk) return code;
    }
  }
  if (naming == Naming::kNotHere) {
    naming = nameTemporaryFile(calls_, temporary, target);
  }
  if (naming == Naming::kNotHere) {
    naming = createUnderItsName(fd(handle), target);
    if (naming == Naming::kNamed) ::unlink(temporary.c_str());
  }
  switch (naming) {
    case Naming::kNamed:
      unpublished_.erase(entry);
      return io_code::kOk;
    case Naming::kNameTaken:
      nameTaken = true;
      return io_code::kOk;
    default:
      return openFailure(errno, target);
  }
}

IoCode PosixFileSystem::discardUnpublished(FileHandle handle) {
  auto entry = unpublished_.find(handle);
  if (entry != unpublished_.end()) {
    if (!entry->second.empty()) ::unlink(entry->second.c_str());
    unpublished_.erase(entry);
  }
  return close(handle);
}

// A file system without Unix permissions (FAT, for one) refuses the change
// and keeps the mode it gives every file.
IoCode PosixFileSystem::setNewFileMode(FileHandle handle) {
  if (::fchmod(fd(handle), kCreatedFileMode & ~currentUmask()) == 0 ||
      errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
    return io_code::kOk;
  }
  return lastError(IoDirection::kOther);
}

// Another run may hold the lock for as long as it waits itself.
IoCode PosixFileSystem::lockExclusive(FileHandle handle) {
  BreakableWait wait;
  return lockDescriptor(fd(handle)) == 0 ? io_code::kOk
                                         : lastError(IoDirection::kOther);
}

IoCode PosixFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  struct stat info;
  if (::fstat(fd(handle), &info) != 0) return lastError(IoDirection::kOther);
  auto device = devices_.find(handle);
  isDevice = !S_ISREG(info.st_mode) ||
             (device != devices_.end() && device->second.callerStream);
  return io_code::kOk;
}

IoCode PosixFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  struct stat info;
  if (::fstat(fd(handle), &info) != 0) return lastError(IoDirection::kOther);
  bytes = static_cast<std::uint64_t>(info.st_size);
  return io_code::kOk;
}

IoCode PosixFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                               std::span<char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd(handle), bytes.data() + done, bytes.size() - done,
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
  return writeWholeAt(fd(handle), offset, bytes);
}

// A terminal hands on each typed line with LF, where the console's Enter
// gives CR; it is turned into CR, so that each typed line is one line.
IoCode PosixFileSystem::read(FileHandle handle, std::span<char> bytes,
                             std::size_t& count) {
  std::optional<BreakableWait> wait;
  if (mayWaitWithoutEnd(handle)) wait.emplace();
  ssize_t got;
  do {
    got = ::read(fd(handle), bytes.data(), bytes.size());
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

IoCode PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  std::optional<BreakableWait> wait;
  if (mayWaitWithoutEnd(handle)) wait.emplace();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd(handle), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError(IoDirection::kWrite);
    if (put == 0) return io_code::kShortWrite;
    done += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

IoCode PosixFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  if (::lseek(fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return lastError(IoDirection::kOther);
  }
  return io_code::kOk;
}

IoCode PosixFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  int result;
  do {
    result = ::ftruncate(fd(handle), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? io_code::kOk : lastError(IoDirection::kWrite);
}

IoCode PosixFileSystem::close(FileHandle handle) {
  devices_.erase(handle);
  // On Linux the descriptor is gone even when close reports EINTR.
  if (::close(fd(handle)) != 0 && errno != EINTR) {
    return lastError(IoDirection::kWrite);
  }
  return io_code::kOk;
}

bool PosixFileSystem::sameExistingFile(std::string_view first,
                                       std::string_view second) {
  struct stat a;
  struct stat b;
  return ::stat(resolveName(first).c_str(), &a) == 0 &&
         ::stat(resolveName(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace quipstow
