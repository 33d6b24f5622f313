#include "platform/dos/dos_file_system.h"

#include <algorithm>
#include <optional>

#include "platform/ascii_names.h"
#include "platform/console_host.h"
#include "platform/dos/dos_error_code.h"

namespace quipstow {
namespace {

using DosPath = DosFileSystem::Path;

// One transfer of DOS moves at most 65535 bytes.
constexpr std::size_t kMaxTransfer = 0xFFFF;
// A new file's temporary name: the prefix, six hexadecimal digits, the
// extension, so "QS0A1B2C.TMP": 8.3, as DOS wants it.
constexpr std::string_view kTemporaryPrefix = "QS";
constexpr int kTemporaryDigits = 6;
constexpr std::string_view kTemporaryExtension = ".TMP";
constexpr int kMaxTemporaryNameTries = 100;
constexpr std::uint16_t kNormalAttributes = 0;

IoCode ioCodeOf(const DosCalls& calls, std::uint16_t error) {
  return dos::ioCodeFromDosError(error, calls.lastDeviceError());
}

IoCode codeOf(const DosCalls& calls, const dos::Answer& answer) {
  return answer.failed() ? ioCodeOf(calls, answer.error) : io_code::kOk;
}

std::uint16_t dosHandle(FileHandle handle) {
  return static_cast<std::uint16_t>(handle);
}

std::uint32_t handleBit(std::uint16_t handle) {
  return std::uint32_t{1} << (handle & 31);
}

// Whether DOS takes the name, whose terminated text goes to it as it is:
// false when it is too long for any DOS path.
bool fitsDosPath(const FileName& name) {
  return name.size() <= DosFileSystem::kMaxPathLength;
}

// DOS refuses to open or create a file in a directory's place with error
// 5; DOSBox says the file is not found, and is held to DOS's rule here.
IoCode openOrCreateFailure(const DosCalls& calls, const FileName& path,
                           std::uint16_t error) {
  IoCode code = ioCodeOf(calls, error);
  if (code != io_code::kFileNotFound) return code;
  dos::Answer attributes = calls.fileAttributes(path.c_str());
  bool directory = !attributes.failed() &&
                   (attributes.value & dos::kDirectoryAttribute) != 0;
  return directory ? io_code::kAccessDenied : code;
}

// DOS refuses to open a read-only file for writing by itself; a network
// redirector that lets it through is held to the same rule here.
IoCode openNamed(const DosCalls& calls, const FileName& path,
                 dos::OpenMode mode, FileHandle& handle) {
  if (!fitsDosPath(path)) return io_code::kPathNotFound;
  if (mode != dos::OpenMode::kRead) {
    dos::Answer attributes = calls.fileAttributes(path.c_str());
    if (!attributes.failed() &&
        (attributes.value & dos::kReadOnlyAttribute) != 0) {
      return io_code::kAccessDenied;
    }
  }
  dos::Answer opened = calls.openFile(path.c_str(), mode);
  if (opened.failed()) return openOrCreateFailure(calls, path, opened.error);
  handle = opened.value;
  return io_code::kOk;
}

bool isDevice(const DosCalls& calls, std::uint16_t handle, IoCode& code) {
  dos::Answer information = calls.deviceInformation(handle);
  code = codeOf(calls, information);
  return (information.value & dos::kIsCharacterDevice) != 0;
}

bool appendHex(DosPath& path, std::uint32_t number, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int digit = digits - 1; digit >= 0; --digit) {
    if (!path.append(kDigits[(number >> (4 * digit)) & 0xF])) return false;
  }
  return true;
}

}  // namespace

OpenedFile DosFileSystem::openExisting(const FileName& name, Access access) {
  bool readOnly =
      access == Access::kReadOnly || access == Access::kReadDiskFile;
  dos::OpenMode mode =
      readOnly ? dos::OpenMode::kRead : dos::OpenMode::kReadWrite;
  FileHandle opened = kNoFile;
  IoCode code = openNamed(calls_, name, mode, opened);
  if (code != io_code::kOk) return {.code = code};
  return withKind(dosHandle(opened), access);
}

// Function 5Bh creates a file that must not exist: one that does is
// refused with error 80, to be opened for adding to it.
OpenedFile DosFileSystem::openForWriting(const FileName& path) {
  if (!fitsDosPath(path)) return {.code = io_code::kPathNotFound};
  dos::Answer created = calls_.createNewFile(path.c_str(), kNormalAttributes);
  if (created.failed()) {
    return {.code = openOrCreateFailure(calls_, path, created.error)};
  }
  return withKind(created.value, Access::kAppend);
}

// What an open gave, told by the device information of its handle. Opening
// a device changes nothing on it; only a disk file is kept for the accesses
// that want one. A device's reads may wait without end, and it has no end
// to write at. The file is closed again when that can't be told.
OpenedFile DosFileSystem::withKind(std::uint16_t handle, Access access) {
  IoCode code = io_code::kOk;
  bool device = isDevice(calls_, handle, code);
  bool diskFileOnly =
      access == Access::kReadWrite || access == Access::kReadDiskFile;
  if (code == io_code::kOk && device && diskFileOnly) {
    code = io_code::kNotDiskFile;
  }
  if (code != io_code::kOk) {
    calls_.closeFile(handle);
    return {.code = code};
  }
  std::uint32_t bit = handleBit(handle);
  if (device) devices_ |= bit;
  if (!device && access == Access::kReadWrite) recordFiles_ |= bit;
  if (!device && access == Access::kAppend) appending_ |= bit;
  return {.handle = handle,
          .kind = device ? FileKind::kDevice : FileKind::kDiskFile};
}

OpenedFile DosFileSystem::createUnpublished(const FileName& name) {
  if (unpublished_.handle != kNoFile) {
    return {.code = io_code::kTooManyOpenFiles};
  }
  std::uint32_t number = calls_.timeOfDay();
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
    DosPath path;
    if (!path.assign(directoryPrefix(name)) || !path.append(kTemporaryPrefix) ||
        !appendHex(path, number + static_cast<std::uint32_t>(attempt),
                   kTemporaryDigits) ||
        !path.append(kTemporaryExtension)) {
      return {.code = io_code::kPathNotFound};
    }
    dos::Answer created = calls_.createNewFile(path.c_str(), kNormalAttributes);
    if (created.failed() && created.error == io_code::kFileExists) continue;
    if (created.failed()) return {.code = ioCodeOf(calls_, created.error)};
    unpublished_.handle = created.value;
    unpublished_.closed = false;
    unpublished_.path = path;
    return {.handle = created.value};
  }
  return {.code = io_code::kAccessDenied};
}

// Closing the file puts its content and its directory entry on the disk;
// then function 56h, which never replaces a file, gives it the name. A
// name that it refuses because a file has it already is told by that
// file's attributes.
IoCode DosFileSystem::publish(FileHandle handle, const FileName& path) {
  if (handle != unpublished_.handle) return io_code::kGeneralFailure;
  if (!unpublished_.closed) {
    unpublished_.closed = true;
    IoCode code = codeOf(calls_, calls_.closeFile(dosHandle(handle)));
    if (code != io_code::kOk) return code;
  }
  if (!fitsDosPath(path)) return io_code::kPathNotFound;
  dos::Answer renamed =
      calls_.renameFile(unpublished_.path.c_str(), path.c_str());
  if (!renamed.failed()) {
    unpublished_.path.clear();
    return io_code::kOk;
  }
  if (!calls_.fileAttributes(path.c_str()).failed()) {
    return io_code::kFileExists;
  }
  return ioCodeOf(calls_, renamed.error);
}

// Closing a file would do the same a moment later; the commit makes the end
// of a run the one moment for every file, as on the other systems.
IoCode DosFileSystem::makeDurable(FileHandle handle) {
  return codeOf(calls_, calls_.commitFile(dosHandle(handle)));
}

IoCode DosFileSystem::lock(FileHandle, LockMode) { return io_code::kOk; }

// The size is the offset of the end; the position is put back after.
IoResult<std::uint64_t> DosFileSystem::size(FileHandle handle) {
  std::uint16_t file = dosHandle(handle);
  dos::Position position = calls_.seekFile(file, 0, dos::SeekFrom::kCurrent);
  if (position.error != 0) return {.code = ioCodeOf(calls_, position.error)};
  dos::Position end = calls_.seekFile(file, 0, dos::SeekFrom::kEnd);
  if (end.error != 0) return {.code = ioCodeOf(calls_, end.error)};
  dos::Position back =
      calls_.seekFile(file, position.offset, dos::SeekFrom::kStart);
  if (back.error != 0) return {.code = ioCodeOf(calls_, back.error)};
  return {.value = end.offset};
}

// DOS addresses files by 32-bit offsets, and no file of the program goes
// beyond them: a tag file holds at most 2 MiB.
IoCode DosFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  atEnd_ &= ~handleBit(dosHandle(handle));
  dos::Position position =
      calls_.seekFile(dosHandle(handle), static_cast<std::uint32_t>(offset),
                      dos::SeekFrom::kStart);
  return position.error != 0 ? ioCodeOf(calls_, position.error) : io_code::kOk;
}

// The transfers at an offset leave the position behind what they moved:
// the program never mixes them with reading and writing in sequence on one
// file but for an appending file, whose writes find the end themselves.
IoCode DosFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                             std::span<char> bytes) {
  IoCode code = DosFileSystem::seek(handle, offset);
  if (code != io_code::kOk) return code;
  return readNext(handle, bytes);
}

// A disk file gives all the bytes that it holds from the position on, in
// one call: a record, or a tail of a text.
IoCode DosFileSystem::readNext(FileHandle handle, std::span<char> bytes) {
  atEnd_ &= ~handleBit(dosHandle(handle));
  dos::Answer got = calls_.readFile(dosHandle(handle), bytes.data(),
                                    static_cast<std::uint16_t>(bytes.size()));
  if (got.failed()) return ioCodeOf(calls_, got.error);
  return got.value == bytes.size() ? io_code::kOk : io_code::kShortRead;
}

IoCode DosFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                              std::span<const char> bytes) {
  IoCode code = DosFileSystem::seek(handle, offset);
  if (code != io_code::kOk) return code;
  std::uint16_t file = dosHandle(handle);
  dos::Answer written = calls_.writeFile(
      file, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  if (written.failed()) return ioCodeOf(calls_, written.error);
  return written.value == bytes.size() ? io_code::kOk : io_code::kShortWrite;
}

IoResult<std::size_t> DosFileSystem::read(FileHandle handle,
                                          std::span<char> bytes) {
  atEnd_ &= ~handleBit(dosHandle(handle));
  std::optional<BreakableWait> wait;
  if ((devices_ & handleBit(dosHandle(handle))) != 0) wait.emplace();
  dos::Answer got = calls_.readFile(
      dosHandle(handle), bytes.data(),
      static_cast<std::uint16_t>(std::min(bytes.size(), kMaxTransfer)));
  if (got.failed()) return {.code = ioCodeOf(calls_, got.error)};
  return {.value = got.value};
}

// A write that DOS completes only in part, on a full disk, is a short write.
// DOS has no mode that appends: the records of a tag file go to the end
// that its first write after a positioning finds, and in sequence from there.
IoCode DosFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  std::uint16_t file = dosHandle(handle);
  std::uint32_t bit = handleBit(file);
  if (((appending_ | (recordFiles_ & ~atEnd_)) & bit) != 0) {
    dos::Position end = calls_.seekFile(file, 0, dos::SeekFrom::kEnd);
    if (end.error != 0) return ioCodeOf(calls_, end.error);
    atEnd_ |= bit;
  }
  // A record or a block of text: one transfer.
  if (bytes.size() <= kMaxTransfer) {
    auto count = static_cast<std::uint16_t>(bytes.size());
    dos::Answer written = calls_.writeFile(file, bytes.data(), count);
    if (written.failed()) return ioCodeOf(calls_, written.error);
    return written.value == count ? io_code::kOk : io_code::kShortWrite;
  }
  while (!bytes.empty()) {
    std::uint16_t chunk =
        static_cast<std::uint16_t>(std::min(bytes.size(), kMaxTransfer));
    dos::Answer written = calls_.writeFile(file, bytes.data(), chunk);
    if (written.failed()) return ioCodeOf(calls_, written.error);
    if (written.value != chunk) return io_code::kShortWrite;
    bytes = bytes.subspan(chunk);
  }
  return io_code::kOk;
}

// A write of no bytes cuts the file at the position.
IoCode DosFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  IoCode code = DosFileSystem::seek(handle, length);
  if (code != io_code::kOk) return code;
  return codeOf(calls_, calls_.writeFile(dosHandle(handle), nullptr, 0));
}

// A file still unpublished is removed by its name once it is closed; one
// that publish() closed is closed already.
IoCode DosFileSystem::close(FileHandle handle) {
  if (handle == unpublished_.handle) {
    IoCode code = unpublished_.closed
                      ? io_code::kOk
                      : codeOf(calls_, calls_.closeFile(dosHandle(handle)));
    if (!unpublished_.path.empty()) {
      calls_.deleteFile(unpublished_.path.c_str());
    }
    unpublished_ = Unpublished();
    return code;
  }
  std::uint32_t bit = handleBit(dosHandle(handle));
  appending_ &= ~bit;
  recordFiles_ &= ~bit;
  atEnd_ &= ~bit;
  devices_ &= ~bit;
  return codeOf(calls_, calls_.closeFile(dosHandle(handle)));
}

// On a single-tasking DOS nobody else sees an open that reads and writes
// nothing, so the open itself answers, exactly. A device that fails tells
// nothing of the file: the name passes, and the open that follows fails
// with the device's code.
bool DosFileSystem::mayOpenForReadWrite(const FileName& name) {
  FileHandle handle = kNoFile;
  IoCode code = openNamed(calls_, name, dos::OpenMode::kReadWrite, handle);
  if (code != io_code::kOk) return dos::isDeviceFailure(code);
  calls_.closeFile(dosHandle(handle));
  return true;
}

// Function 60h resolves both names to their drive and whole path, as DOS
// finds the files: equal paths of an existing file are one file.
bool DosFileSystem::sameExistingFile(const FileName& first,
                                     const FileName& second) {
  char firstCanonical[dos::kCanonicalNameSize];
  char secondCanonical[dos::kCanonicalNameSize];
  if (!fitsDosPath(first) || !fitsDosPath(second) ||
      calls_.canonicalName(first.c_str(), firstCanonical).failed() ||
      calls_.canonicalName(second.c_str(), secondCanonical).failed() ||
      calls_.fileAttributes(first.c_str()).failed()) {
    return false;
  }
  return std::string_view(firstCanonical) == std::string_view(secondCanonical);
}

}  // namespace quipstow
