#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/console_host.h"
#include "platform/posix/caller_streams.h"
#include "platform/posix/errno_code.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/retry.h"

namespace quipstow {
namespace {

constexpr char kTerminalLineEnd = '\n';
constexpr char kConsoleLineEnd = '\r';

int fd(FileHandle handle) { return static_cast<int>(handle); }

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
// Anything but an ordinary file counts as a device to the caller, a
// directory too; a stream the caller handed over counts as its own.
IoCode PosixFileSystem::hold(int descriptor, const struct stat* identity,
                             const OpenDevice* device, FileHandle& handle) {
  FileKind kind = FileKind::kDiskFile;
  if (device != nullptr && device->callerStream) {
    kind = FileKind::kCallerStream;
  } else if (identity != nullptr && !S_ISREG(identity->st_mode)) {
    kind = FileKind::kDevice;
  }
  Held held{kind,
            device != nullptr,
            device != nullptr ? *device : OpenDevice{},
            identity != nullptr,
            identity != nullptr ? identity->st_dev : 0,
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

OpenedFile PosixFileSystem::opened(IoCode code, FileHandle handle) const {
  if (code != io_code::kOk) return {.code = code};
  const Held* held = held_.find(handle);
  return {.code = code,
          .handle = handle,
          .kind = held != nullptr ? held->kind : FileKind::kDiskFile};
}

OpenedFile PosixFileSystem::openExisting(const FileName& name, Access access) {
  FileHandle handle = kNoFile;
  IoCode code = openExistingFile(name, access, handle);
  return opened(code, handle);
}

// A stream the program was handed is shared for reading or for adding to
// it, as a filter shares it, so it is read or written where its caller
// left it.
IoCode PosixFileSystem::openExistingFile(std::string_view name, Access access,
                                         FileHandle& handle) {
  const Path* found = nullptr;
  IoCode code = pathToOpen(name, found);
  if (code != io_code::kOk) return code;
  const Path& path = *found;
  if (access == Access::kReadWrite) return openReadWrite(name, path, handle);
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

// A tag file: a name that reached a file the run holds already is refused,
// and a file that this run published gets back the mode that the system
// gave it, where its owner's read and write access were lent to it only for
// this open.
IoCode PosixFileSystem::openReadWrite(std::string_view name, const Path& path,
                                      FileHandle& handle) {
  IoCode code = openDiskFile(path, O_RDWR, handle);
  if (code != io_code::kOk) return code;
  if (heldUnderAnotherHandle(handle)) {
    close(handle);
    return io_code::kHeldByRun;
  }
  NamedPath& named = lookUp(name);
  GivenMode mode = named.modeToRestore;
  named.modeToRestore = {};
  code = giveModeBack(calls_, fd(handle), mode);
  if (code != io_code::kOk) close(handle);
  return code;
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
  if (descriptor < 0) return openFailure(calls_, errno, path);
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

OpenedFile PosixFileSystem::openForWriting(const FileName& name) {
  FileHandle handle = kNoFile;
  IoCode code = openFileForWriting(name, handle);
  return opened(code, handle);
}

IoCode PosixFileSystem::openFileForWriting(std::string_view name,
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
  if (descriptor < 0) return openFailure(calls_, errno, path);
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
  if (descriptor < 0) return openFailure(calls_, errno, path);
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
bool PosixFileSystem::mayOpenForReadWrite(const FileName& name) {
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

// The ending signals are held from here until the file is named or removed,
// so that none leaves a temporary file, or an empty file under the name.
OpenedFile PosixFileSystem::createUnpublished(const FileName& name) {
  EndingSignals::hold();
  FileHandle handle = kNoFile;
  IoCode code = makeUnpublished(name, handle);
  if (code != io_code::kOk) EndingSignals::release();
  return opened(code, handle);
}

// A new file is made where the name will be, without the name till it is
// published.
IoCode PosixFileSystem::makeUnpublished(std::string_view name,
                                        FileHandle& handle) {
  const Path* found = nullptr;
  IoCode code = pathToOpen(name, found);
  if (code != io_code::kOk) return code;
  if (unpublished_.full()) return io_code::kTooManyOpenFiles;
  int descriptor = -1;
  NewFile file;
  code = makeNewFile(calls_, *found, descriptor, file);
  if (code != io_code::kOk) return code;
  code = hold(descriptor, nullptr, nullptr, handle);
  if (code != io_code::kOk) {
    removeTemporaryName(calls_, file);
    return code;
  }
  unpublished_.put(handle, file);
  return io_code::kOk;
}

IoCode PosixFileSystem::publish(FileHandle handle, const FileName& name) {
  NewFile* entry = unpublished_.find(handle);
  if (entry == nullptr) return io_code::kGeneralFailure;
  // A power cut must not leave the name on a file without its content.
  if (syncDescriptor(calls_, fd(handle)) != 0) {
    return lastError(IoDirection::kWrite);
  }
  NamedPath& named = lookUp(name);
  if (named.code != io_code::kOk) return named.code;
  const Path& target = named.path;
  NewFile& file = *entry;
  NamingOutcome outcome = nameNewFile(calls_, fd(handle), file, target);
  switch (outcome.naming) {
    case Naming::kNamed: {
      named.modeToRestore = file.givenMode;
      unpublished_.erase(handle);
      // The new name, and the temporary name gone, reach the disk now.
      IoCode code = syncDirectory(calls_, directoryOf(target));
      EndingSignals::release();
      return code;
    }
    case Naming::kNameTaken:
      return io_code::kFileExists;
    default:
      return outcome.code;
  }
}

// A file still unpublished loses its temporary name before it is closed.
IoCode PosixFileSystem::discardUnpublished(FileHandle handle) {
  removeTemporaryName(calls_, *unpublished_.find(handle));
  unpublished_.erase(handle);
  IoCode code = closeDescriptors(handle);
  EndingSignals::release();
  return code;
}

IoCode PosixFileSystem::makeDurable(FileHandle handle) {
  IoCode code = syncKept(calls_, fd(handle));
  if (code != io_code::kOk) return code;
  const Path* created = createdUnderName_.find(handle);
  return created != nullptr ? syncDirectory(calls_, directoryOf(*created))
                            : io_code::kOk;
}

IoCode PosixFileSystem::lock(FileHandle handle, LockMode mode) {
  return lockBreakably(calls_, fd(handle),
                       mode == LockMode::kShared ? LOCK_SH : LOCK_EX);
}

IoResult<std::uint64_t> PosixFileSystem::size(FileHandle handle) {
  struct stat info;
  if (calls_.fstat(fd(handle), &info) != 0) {
    return {.code = lastError(IoDirection::kOther)};
  }
  return {.value = static_cast<std::uint64_t>(info.st_size)};
}

IoCode PosixFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                               std::span<char> bytes) {
  return readWholeAt(calls_, fd(handle), offset, bytes);
}

IoCode PosixFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                std::span<const char> bytes) {
  EndingSignalsHeld held;
  return writeWholeAt(calls_, fd(handle), offset, bytes);
}

IoCode PosixFileSystem::readNext(FileHandle handle, std::span<char> bytes) {
  return readWhole(calls_, fd(handle), bytes);
}

// A disk file's read never waits; a pipe's or a device's may, without end.
IoResult<std::size_t> PosixFileSystem::read(FileHandle handle,
                                            std::span<char> bytes) {
  IoResult<std::size_t> result;
  const OpenDevice* device = deviceOf(handle);
  if (device == nullptr || device->onDisk) {
    result.code = readSome(calls_, fd(handle), bytes, result.value);
    return result;
  }
  BreakableWait wait;
  result.code = readDevice(handle, *device, bytes, result.value);
  return result;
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
  int result = retryInterrupted(
      [&] { return calls_.ftruncate(fd(handle), static_cast<off_t>(length)); });
  return result == 0 ? io_code::kOk : lastError(IoDirection::kWrite);
}

IoCode PosixFileSystem::close(FileHandle handle) {
  if (unpublished_.contains(handle)) return discardUnpublished(handle);
  return closeDescriptors(handle);
}

// A file's records may go through a descriptor of their own, which is
// closed first.
IoCode PosixFileSystem::closeDescriptors(FileHandle handle) {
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

bool PosixFileSystem::sameExistingFile(const FileName& first,
                                       const FileName& second) {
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
bool PosixFileSystem::heldUnderAnotherHandle(FileHandle handle) const {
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
