#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/posix/errno_code.h"
#include "platform/posix/name_lookup.h"

namespace quipstow {
namespace {

constexpr mode_t kCreatedFileMode = 0666;  // less the umask
constexpr int kMaxTemporaryNameTries = 100;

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

int openDescriptor(const std::string& path, int flags) {
  int descriptor;
  do {
    descriptor =
        ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, kCreatedFileMode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

IoCode openPath(const std::string& path, int flags, FileHandle& handle) {
  int descriptor = openDescriptor(path, flags);
  if (descriptor < 0) return openFailure(errno, path);
  if ((flags & O_ACCMODE) != O_RDONLY && hasReadOnlyAttribute(descriptor)) {
    ::close(descriptor);
    return io_code::kAccessDenied;
  }
  handle = descriptor;
  return io_code::kOk;
}

std::string temporaryName(const std::string& directory, int attempt) {
  return directory + "/.quipstow-" + std::to_string(::getpid()) + "-" +
         std::to_string(static_cast<long>(std::time(nullptr))) + "-" +
         std::to_string(attempt);
}

// Moves the file at `from` to `to` unless `to` exists; errno tells why not.
// A hard link does it on every file system that has them; the others (FAT
// on a removable disk, for one) can still rename without replacing.
bool giveNameUnlessTaken(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                     RENAME_NOREPLACE) == 0;
}

}  // namespace

IoCode PosixFileSystem::openExisting(std::string_view name, Access access,
                                     FileHandle& handle) {
  int flags = access == Access::kReadOnly ? O_RDONLY : O_RDWR;
  return openPath(resolveName(name), flags, handle);
}

IoCode PosixFileSystem::openForWriting(std::string_view name,
                                       FileHandle& handle) {
  return openPath(resolveName(name), O_WRONLY | O_CREAT, handle);
}

IoCode PosixFileSystem::createUnpublished(std::string_view name,
                                          FileHandle& handle) {
  std::string directory = directoryOf(resolveName(name));
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
    std::string path = temporaryName(directory, attempt);
    int descriptor = openDescriptor(path, O_RDWR | O_CREAT | O_EXCL);
    if (descriptor < 0 && errno == EEXIST) continue;  // taken: try the next
    if (descriptor < 0) return openFailure(errno, path);
    handle = descriptor;
    unpublished_[handle] = path;
    IoCode lock = lockExclusive(handle);
    if (lock != io_code::kOk) discardUnpublished(handle);
    return lock;
  }
  return io_code::kAccessDenied;
}

IoCode PosixFileSystem::publish(FileHandle handle, std::string_view name,
                                bool& nameTaken) {
  nameTaken = false;
  auto entry = unpublished_.find(handle);
  if (entry == unpublished_.end()) return io_code::kGeneralFailure;
  std::string target = resolveName(name);
  if (!giveNameUnlessTaken(entry->second, target)) {
    if (errno == EEXIST) {
      nameTaken = true;
      return io_code::kOk;
    }
    return openFailure(errno, target);
  }
  unpublished_.erase(entry);
  return io_code::kOk;
}

IoCode PosixFileSystem::discardUnpublished(FileHandle handle) {
  auto entry = unpublished_.find(handle);
  if (entry != unpublished_.end()) {
    ::unlink(entry->second.c_str());
    unpublished_.erase(entry);
  }
  return close(handle);
}

IoCode PosixFileSystem::lockExclusive(FileHandle handle) {
  int result;
  do {
    result = ::flock(fd(handle), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? io_code::kOk : lastError(IoDirection::kOther);
}

IoCode PosixFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  struct stat info;
  if (::fstat(fd(handle), &info) != 0) return lastError(IoDirection::kOther);
  isDevice = !S_ISREG(info.st_mode);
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
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::pwrite(fd(handle), bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return lastError(IoDirection::kWrite);
    if (put == 0) return io_code::kShortWrite;
    done += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

IoCode PosixFileSystem::read(FileHandle handle, std::span<char> bytes,
                             std::size_t& count) {
  ssize_t got;
  do {
    got = ::read(fd(handle), bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return lastError(IoDirection::kRead);
  count = static_cast<std::size_t>(got);
  return io_code::kOk;
}

IoCode PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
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
