#include "platform/windows/windows_file_system.h"

#include <algorithm>
#include <optional>

#include "platform/ascii_names.h"
#include "platform/console_host.h"
#include "platform/windows/windows_error_code.h"

namespace quipstow {
namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Lets others rename the file too, as publish() does with an unpublished
// file that is still open.
constexpr DWORD kShareAll = kShareReadWrite | FILE_SHARE_DELETE;
// One call moves at most this many bytes, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// Windows locks are mandatory: a lock on the data would make every other
// program's reads fail. Runs take turns on one byte far beyond any data
// instead, which leaves the file readable, as an advisory lock does.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
constexpr DWORD kLockLength = 1;
// As an OVERLAPPED's offset, the end of the file, wherever it is at the time
// of the write: the same as a handle opened for appending alone.
constexpr std::uint64_t kEndOfFileOffset = ~std::uint64_t{0};

// A Windows handle is a number by its meaning, a pointer by its type alone.
HANDLE nativeHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

FileHandle ourHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

IoCode lastError() { return ioCodeFromWindowsError(GetLastError()); }

DWORD lowPart(std::uint64_t value) { return static_cast<DWORD>(value); }
DWORD highPart(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }

OVERLAPPED atOffset(std::uint64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = lowPart(offset);
  overlapped.OffsetHigh = highPart(offset);
  return overlapped;
}

LARGE_INTEGER largeInteger(std::uint64_t value) {
  LARGE_INTEGER result;
  result.QuadPart = static_cast<LONGLONG>(value);
  return result;
}

DWORD transferSize(std::size_t bytes) {
  return static_cast<DWORD>(std::min(bytes, kMaxTransfer));
}

// The system refuses to open a read-only file for writing by itself; a host
// that keeps the attribute as permission bits, which an administrator
// passes by, is held to the same rule here.
bool hasReadOnlyAttribute(const WindowsCalls& calls, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return calls.getFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// \\.\ and \\?\, the prefixes of the system's own namespace.
constexpr std::size_t kNamespacePrefixLength = 4;
constexpr std::string_view kPipeDirectory = "pipe\\";
// A wait of 1 ms: 0 would ask for the pipe's own default wait.
constexpr DWORD kPipeProbeMilliseconds = 1;

// Room for the longest path that Windows knows, with its NUL.
using FullPathBuffer = char[kMaxFullPath + 1];
// \\.\ and a device's name from a full path.
using DevicePath = BoundedText<kNamespacePrefixLength + kMaxFullPath>;

// The full path that the system makes of a name, in `buffer`. A device
// name, in any case, with or without an extension or a directory part (nul,
// Com1.txt, sub\prn), becomes the device's path (\\.\NUL, \\.\COM1,
// \\.\prn), as far as this version of the system takes it for one.
std::string_view fullPathOf(const WindowsCalls& calls, const FileName& name,
                            FullPathBuffer& buffer) {
  DWORD needed = calls.getFullPathName(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > sizeof buffer) return name;
  DWORD length = calls.getFullPathName(name.c_str(), needed, buffer, nullptr);
  if (length == 0 || length >= needed) return name;
  return std::string_view(buffer, length);
}

// What a name leads to in the system's namespace of devices: NUL, COM1, C:
// (a whole volume), pipe\NAME; nothing for a file on a disk, which paths
// such as \\?\C:\... and \\?\UNC\... lead to as well. Longer paths there
// (a volume by its GUID) are left to the open, which tells their type. The
// name is the end of the full path in `buffer`, so it ends with a NUL.
std::optional<std::string_view> deviceName(const WindowsCalls& calls,
                                           const FileName& name,
                                           FullPathBuffer& buffer) {
  std::string_view full = fullPathOf(calls, name, buffer);
  std::string_view prefix = leading(full, kNamespacePrefixLength);
  if (prefix != "\\\\.\\" && prefix != "\\\\?\\") return std::nullopt;
  std::string_view rest = full;
  rest.remove_prefix(kNamespacePrefixLength);
  bool isPipe = startsWithIgnoringCase(rest, kPipeDirectory);
  if (!isPipe && rest.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  return rest;
}

// Whether the name leads to a device or a pipe.
bool namesDevice(const WindowsCalls& calls, const FileName& name) {
  FullPathBuffer buffer;
  return deviceName(calls, name, buffer).has_value();
}

bool opensForReading(const WindowsCalls& calls, const char* path) {
  HANDLE opened =
      calls.createFile(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  calls.closeHandle(opened);
  return true;
}

// Whether the device is there, told without opening it for writing: a pipe
// has an instance that waits for a client, the console's input and screen
// open for reading where the process has a console, any other device is
// defined. CON opens the console's input or its screen, never both, so it
// can't be opened for reading and writing.
// `device` ends with a NUL (see deviceName).
bool deviceExists(const WindowsCalls& calls, std::string_view device) {
  if (startsWithIgnoringCase(device, kPipeDirectory)) {
    DevicePath pipe;
    pipe.append("\\\\.\\");
    pipe.append(device);
    return calls.waitNamedPipe(pipe.c_str(), kPipeProbeMilliseconds) ||
           GetLastError() == ERROR_SEM_TIMEOUT;
  }
  if (equalIgnoringCase(device, "CON")) return false;
  if (equalIgnoringCase(device, "CONIN$") ||
      equalIgnoringCase(device, "CONOUT$")) {
    return opensForReading(calls, device.data());
  }
  char target[MAX_PATH];
  return calls.queryDosDevice(device.data(), target, sizeof target) != 0 ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// A security descriptor with its owner, its group and the longest access
// control list: a list's size is a 16-bit number.
constexpr std::size_t kMaxSecurityDescriptor = 1024 + 65535;
alignas(SECURITY_DESCRIPTOR) char securityDescriptor[kMaxSecurityDescriptor];

// Whether the file's access control list lets this process's user read and
// write it. Where the list can't be read, an open for reading alone answers.
bool userMayReadAndWrite(const WindowsCalls& calls, const FileName& path) {
  constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION |
                                          GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  calls.getFileSecurity(path.c_str(), kParts, nullptr, 0, &needed);
  char* descriptor = securityDescriptor;
  if (needed == 0 || needed > sizeof securityDescriptor ||
      !calls.getFileSecurity(path.c_str(), kParts, descriptor, needed,
                             &needed)) {
    return opensForReading(calls, path.c_str());
  }
  HANDLE process = nullptr;
  if (!calls.openProcessToken(GetCurrentProcess(),
                              TOKEN_QUERY | TOKEN_DUPLICATE, &process)) {
    return opensForReading(calls, path.c_str());
  }
  HANDLE token = nullptr;
  bool duplicated =
      calls.duplicateToken(process, SecurityImpersonation, &token);
  calls.closeHandle(process);
  if (!duplicated) return opensForReading(calls, path.c_str());
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE,
                             FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD wanted = GENERIC_READ | GENERIC_WRITE;
  MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges;
  DWORD privilegesLength = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  bool checked =
      calls.accessCheck(descriptor, token, wanted, &mapping, &privileges,
                        &privilegesLength, &granted, &allowed);
  calls.closeHandle(token);
  if (!checked) return opensForReading(calls, path.c_str());
  return allowed;
}

// Hands out a file just opened, unless it was opened for writing where the
// read-only attribute forbids that: then it is closed again.
IoCode handOver(const WindowsCalls& calls, HANDLE opened, bool forWriting,
                FileHandle& handle) {
  if (forWriting && hasReadOnlyAttribute(calls, opened)) {
    calls.closeHandle(opened);
    return io_code::kAccessDenied;
  }
  handle = ourHandle(opened);
  return io_code::kOk;
}

// A pipe's server may keep every instance busy for as long as it likes;
// the open then waits for one, as long as the pipe is there.
HANDLE openWaitingForAPipe(const WindowsCalls& calls, const FileName& path,
                           DWORD access, DWORD disposition) {
  for (;;) {
    HANDLE opened =
        calls.createFile(path.c_str(), access, kShareReadWrite, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY ||
        !calls.waitNamedPipe(path.c_str(), NMPWAIT_WAIT_FOREVER)) {
      return opened;
    }
  }
}

// The open of a device or a pipe may wait for its other end without end, so
// the break key may end it; the open of a disk file is never interrupted.
HANDLE openFile(const WindowsCalls& calls, const FileName& path, DWORD access,
                DWORD disposition, bool deviceOrPipe) {
  if (!deviceOrPipe) {
    return calls.createFile(path.c_str(), access, kShareReadWrite, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  BreakableWait wait;
  return openWaitingForAPipe(calls, path, access, disposition);
}

IoCode openPath(const WindowsCalls& calls, const FileName& path, DWORD access,
                bool deviceOrPipe, FileHandle& handle) {
  HANDLE opened = openFile(calls, path, access, OPEN_EXISTING, deviceOrPipe);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  return handOver(calls, opened, (access & GENERIC_WRITE) != 0, handle);
}

bool isNameTaken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool sameFileInformation(const BY_HANDLE_FILE_INFORMATION& a,
                         const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool identify(const WindowsCalls& calls, const FileName& path,
              BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle =
      calls.createFile(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = calls.getFileInformationByHandle(handle, &info) != 0;
  calls.closeHandle(handle);
  return known;
}

// Reads all of the bytes, from the offset on or, with none, from the
// position.
IoCode readWhole(const WindowsCalls& calls, HANDLE file, std::span<char> bytes,
                 const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at = atOffset(offset != nullptr ? *offset + done : 0);
    DWORD got = 0;
    if (!calls.readFile(file, bytes.data() + done,
                        transferSize(bytes.size() - done), &got,
                        offset != nullptr ? &at : nullptr)) {
      DWORD error = GetLastError();
      return error == ERROR_HANDLE_EOF ? io_code::kShortRead
                                       : ioCodeFromWindowsError(error);
    }
    if (got == 0) return io_code::kShortRead;
    done += got;
  }
  return io_code::kOk;
}

// A file opened for appending writes each time at the offset that means
// the file's end, which the system finds anew for every write.
IoCode writeWhole(const WindowsCalls& calls, HANDLE file,
                  std::span<const char> bytes, bool atEnd) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    OVERLAPPED end = atOffset(kEndOfFileOffset);
    if (!calls.writeFile(file, bytes.data() + done,
                         transferSize(bytes.size() - done), &put,
                         atEnd ? &end : nullptr)) {
      return lastError();
    }
    if (put == 0) return io_code::kShortWrite;
    done += put;
  }
  return io_code::kOk;
}

// A pipe, a console or another device may keep a transfer waiting for its
// other end without end, so the break key may end it; a disk file's transfer
// is never interrupted.
bool mayWaitWithoutEnd(const WindowsCalls& calls, HANDLE handle) {
  return calls.getFileType(handle) != FILE_TYPE_DISK;
}

}  // namespace

const WindowsCalls& hostWindowsCalls() {
  static const WindowsCalls calls = {
#define QUIPSTOW_HOST_WINDOWS_CALL(member, function, failure) \
  .member = ::function,
      QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_HOST_WINDOWS_CALL)
#undef QUIPSTOW_HOST_WINDOWS_CALL
  };
  return calls;
}

// A pipe or device is appended to through an open for writing alone: one
// that reads as well would be its own reader, and a pipe that only comes in
// to its server refuses it.
OpenedFile WindowsFileSystem::openExisting(const FileName& path,
                                           Access access) {
  if (access == Access::kReadWrite) {
    return openDiskFile(path, GENERIC_READ | GENERIC_WRITE);
  }
  if (access == Access::kReadDiskFile) {
    return openDiskFile(path, GENERIC_READ);
  }
  bool deviceOrPipe = namesDevice(calls_, path);
  DWORD rights = GENERIC_READ;
  if (access == Access::kAppend) {
    rights = deviceOrPipe ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  }
  FileHandle handle = kNoFile;
  IoCode code = openPath(calls_, path, rights, deviceOrPipe, handle);
  return withKind(code, handle, access == Access::kAppend);
}

// A device name or a pipe's is refused without an open. Any other file is
// opened first for no access at all, which neither reads nor writes it, to
// tell its type; only a disk file is then opened again through that handle,
// with the rights asked for, so that it is the same file.
OpenedFile WindowsFileSystem::openDiskFile(const FileName& path, DWORD rights) {
  if (namesDevice(calls_, path)) return {.code = io_code::kNotDiskFile};
  HANDLE query =
      calls_.createFile(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (query == INVALID_HANDLE_VALUE) return {.code = lastError()};
  if (calls_.getFileType(query) != FILE_TYPE_DISK) {
    calls_.closeHandle(query);
    return {.code = io_code::kNotDiskFile};
  }
  HANDLE opened = calls_.reOpenFile(query, rights, kShareReadWrite, 0);
  IoCode code = opened == INVALID_HANDLE_VALUE ? lastError() : io_code::kOk;
  calls_.closeHandle(query);
  if (code != io_code::kOk) return {.code = code};
  bool forWriting = (rights & GENERIC_WRITE) != 0;
  FileHandle handle = kNoFile;
  code = handOver(calls_, opened, forWriting, handle);
  if (code == io_code::kOk && forWriting &&
      !recordFiles_.put(handle, INVALID_HANDLE_VALUE)) {
    close(handle);
    code = io_code::kTooManyOpenFiles;
  }
  if (code != io_code::kOk) return {.code = code};
  return {.handle = handle};
}

// What the open gave, told by the handle's type: a disk file, or a device
// or pipe. An appended disk file has every write go to its end; a device or
// pipe has none. The file is closed again when that can't be told or kept.
OpenedFile WindowsFileSystem::withKind(IoCode openCode, FileHandle handle,
                                       bool appending) {
  if (openCode != io_code::kOk) return {.code = openCode};
  DWORD type = calls_.getFileType(nativeHandle(handle));
  IoCode code = io_code::kOk;
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    code = lastError();
  }
  bool disk = type == FILE_TYPE_DISK;
  if (code == io_code::kOk && disk && appending &&
      !appending_.put(handle, {})) {
    code = io_code::kTooManyOpenFiles;
  }
  if (code != io_code::kOk) {
    close(handle);
    return {.code = code};
  }
  return {.handle = handle,
          .kind = disk ? FileKind::kDiskFile : FileKind::kDevice};
}

// Write access alone, so that CON opens the console's screen. A disk file
// that exists already is refused, to be opened for adding to it; a file that
// this call creates is written whatever its attributes.
OpenedFile WindowsFileSystem::openForWriting(const FileName& path) {
  HANDLE opened = openFile(calls_, path, GENERIC_WRITE, OPEN_ALWAYS,
                           namesDevice(calls_, path));
  if (opened == INVALID_HANDLE_VALUE) return {.code = lastError()};
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && calls_.getFileType(opened) == FILE_TYPE_DISK) {
    calls_.closeHandle(opened);
    return {.code = io_code::kFileExists};
  }
  FileHandle handle = kNoFile;
  IoCode code = handOver(calls_, opened, existed, handle);
  return withKind(code, handle, true);
}

// A number from the system's random source; where it fails, one made of the
// time and the process id, which differ from run to run.
std::uint64_t WindowsFileSystem::unguessableNumber() const {
  std::uint64_t number = 0;
  if (BCRYPT_SUCCESS(
          calls_.genRandom(nullptr, reinterpret_cast<PUCHAR>(&number),
                           sizeof number, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return number;
  }
  constexpr int kProcessIdShift = 32;
  return GetTickCount64() ^
         (std::uint64_t{GetCurrentProcessId()} << kProcessIdShift);
}

// A new file keeps what the system gave it, the directory's inherited
// access control list included; it is neither read-only nor hidden.
OpenedFile WindowsFileSystem::createUnpublished(const FileName& name) {
  if (unpublished_.full()) return {.code = io_code::kTooManyOpenFiles};
  FileHandle handle = kNoFile;
  IoCode made = createUnderTemporaryName<TemporaryPath>(
      directoryPrefix(name), [this] { return unguessableNumber(); },
      [&](const TemporaryPath& path, bool& nameTaken) {
        ExtendedPath extended;
        IoCode code = extended.assign(calls_, path);
        if (code != io_code::kOk) return code;
        HANDLE created = calls_.createFileWide(
            extended.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
          DWORD error = GetLastError();
          nameTaken = isNameTaken(error);
          return ioCodeFromWindowsError(error);
        }
        handle = ourHandle(created);
        unpublished_.put(handle, extended);
        return io_code::kOk;
      });
  if (made != io_code::kOk) return {.code = made};
  return {.handle = handle};
}

// A rename that never replaces: it fails when the name is taken. The content
// is on the disk first, so that a power cut never leaves the name on a file
// without it, and the rename is written through: it answers once the new
// name is on the disk, which is the one way Windows gives a program to put
// a directory's change there.
IoCode WindowsFileSystem::publish(FileHandle handle, const FileName& name) {
  const ExtendedPath* entry = unpublished_.find(handle);
  if (entry == nullptr) return io_code::kGeneralFailure;
  ExtendedPath target;
  IoCode code = target.assign(calls_, name);
  if (code != io_code::kOk) return code;
  if (!calls_.flushFileBuffers(nativeHandle(handle))) return lastError();
  if (!calls_.moveFileEx(entry->c_str(), target.c_str(),
                         MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    if (isNameTaken(error)) return io_code::kFileExists;
    return ioCodeFromWindowsError(error);
  }
  unpublished_.erase(handle);
  return io_code::kOk;
}

// Windows has no sync of a directory for a program that is not a backup
// tool; the flush of a new file commits its name with it on NTFS, whose
// journal holds the name's creation, and on FAT, where the file's directory
// entry is written with it.
IoCode WindowsFileSystem::makeDurable(FileHandle handle) {
  return calls_.flushFileBuffers(nativeHandle(handle)) ? io_code::kOk
                                                       : lastError();
}

// A device (NUL, PRN, CON, a pipe) can't be locked and needs no lock: it
// holds nothing that two runs could lose, so it is left unlocked. Another
// run may hold the lock for as long as it waits itself, so the break key
// ends the wait: the console's handler thread ends the process. A lock that
// nobody holds is taken without that wait, so that a break then waits for
// the run's work to end.
IoCode WindowsFileSystem::lock(FileHandle handle, DWORD flags) {
  if (calls_.getFileType(nativeHandle(handle)) != FILE_TYPE_DISK)
    return io_code::kOk;
  OVERLAPPED at = atOffset(kLockOffset);
  if (calls_.lockFileEx(nativeHandle(handle), flags | LOCKFILE_FAIL_IMMEDIATELY,
                        0, kLockLength, 0, &at)) {
    return io_code::kOk;
  }
  if (GetLastError() != ERROR_LOCK_VIOLATION) return lastError();
  BreakableWait wait;
  if (!calls_.lockFileEx(nativeHandle(handle), flags, 0, kLockLength, 0, &at)) {
    return lastError();
  }
  return io_code::kOk;
}

IoCode WindowsFileSystem::lock(FileHandle handle, LockMode mode) {
  return lock(handle, mode == LockMode::kShared
                          ? DWORD{0}
                          : DWORD{LOCKFILE_EXCLUSIVE_LOCK});
}

IoResult<std::uint64_t> WindowsFileSystem::size(FileHandle handle) {
  LARGE_INTEGER fileSize;
  if (!calls_.getFileSizeEx(nativeHandle(handle), &fileSize)) {
    return {.code = lastError()};
  }
  return {.value = static_cast<std::uint64_t>(fileSize.QuadPart)};
}

// ReadFile and WriteFile at an offset move a synchronous handle's file
// pointer past the bytes, which the sequential position is free to follow.
IoCode WindowsFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                 std::span<char> bytes) {
  return readWhole(calls_, nativeHandle(handle), bytes, &offset);
}

IoCode WindowsFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                  std::span<const char> bytes) {
  HANDLE file = nativeHandle(handle);
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at = atOffset(offset + done);
    DWORD put = 0;
    if (!calls_.writeFile(file, bytes.data() + done,
                          transferSize(bytes.size() - done), &put, &at)) {
      return lastError();
    }
    if (put == 0) return io_code::kShortWrite;
    done += put;
  }
  return io_code::kOk;
}

IoCode WindowsFileSystem::readNext(FileHandle handle, std::span<char> bytes) {
  return readWhole(calls_, nativeHandle(handle), bytes, nullptr);
}

// A pipe whose writer has gone, or whose server ended the connection, reads
// as the end of the text.
IoResult<std::size_t> WindowsFileSystem::read(FileHandle handle,
                                              std::span<char> bytes) {
  std::optional<BreakableWait> wait;
  if (mayWaitWithoutEnd(calls_, nativeHandle(handle))) wait.emplace();
  DWORD got = 0;
  if (!calls_.readFile(nativeHandle(handle), bytes.data(),
                       transferSize(bytes.size()), &got, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) {
      return {.code = ioCodeFromWindowsError(error)};
    }
    got = 0;
  }
  return {.value = got};
}

IoCode WindowsFileSystem::write(FileHandle handle,
                                std::span<const char> bytes) {
  if (HANDLE* appending = recordFiles_.find(handle)) {
    return appendRecords(handle, *appending, bytes);
  }
  std::optional<BreakableWait> wait;
  if (mayWaitWithoutEnd(calls_, nativeHandle(handle))) wait.emplace();
  return writeWhole(calls_, nativeHandle(handle), bytes,
                    appending_.contains(handle));
}

// Records go through a handle of their own that may only append: the
// system, and a server that shares the folder with other machines, puts
// each at the file's end as it is at that moment, whoever wrote there last.
// The handle that reads and writes the header keeps writing in place.
IoCode WindowsFileSystem::appendRecords(FileHandle handle, HANDLE& appending,
                                        std::span<const char> bytes) {
  if (appending == INVALID_HANDLE_VALUE) {
    appending =
        calls_.reOpenFile(nativeHandle(handle), FILE_APPEND_DATA | SYNCHRONIZE,
                          kShareReadWrite, 0);
    if (appending == INVALID_HANDLE_VALUE) return lastError();
  }
  return writeWhole(calls_, appending, bytes, true);
}

IoCode WindowsFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  return calls_.setFilePointerEx(nativeHandle(handle), largeInteger(offset),
                                 nullptr, FILE_BEGIN)
             ? io_code::kOk
             : lastError();
}

// Sets the end of the file without moving its pointer.
IoCode WindowsFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile = largeInteger(length);
  if (!calls_.setFileInformationByHandle(nativeHandle(handle),
                                         FileEndOfFileInfo, &end, sizeof end)) {
    return lastError();
  }
  return io_code::kOk;
}

// A file's records may go through a handle of their own, which is closed
// first. A file still unpublished is removed once it is closed.
IoCode WindowsFileSystem::close(FileHandle handle) {
  appending_.erase(handle);
  IoCode code = io_code::kOk;
  if (const HANDLE* records = recordFiles_.find(handle)) {
    HANDLE appending = *records;
    recordFiles_.erase(handle);
    if (appending != INVALID_HANDLE_VALUE && !calls_.closeHandle(appending)) {
      code = lastError();
    }
  }
  if (!calls_.closeHandle(nativeHandle(handle)) && code == io_code::kOk) {
    code = lastError();
  }
  if (const ExtendedPath* entry = unpublished_.find(handle)) {
    calls_.deleteFile(entry->c_str());
    unpublished_.erase(handle);
  }
  return code;
}

// As an open for reading and writing would answer, without one: a device
// name as its device is there; any other file must exist, be no directory,
// lack the read-only attribute, and let this user read and write it.
bool WindowsFileSystem::mayOpenForReadWrite(const FileName& path) {
  FullPathBuffer full;
  if (std::optional<std::string_view> device = deviceName(calls_, path, full)) {
    return deviceExists(calls_, *device);
  }
  DWORD attributes = calls_.getFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ==
             0 &&
         userMayReadAndWrite(calls_, path);
}

// A pipe or device is never the same file as a disk file, and is told by
// its name alone: an open of a pipe's name would take one of its server's
// connections.
bool WindowsFileSystem::sameExistingFile(const FileName& first,
                                         const FileName& second) {
  if (namesDevice(calls_, first) || namesDevice(calls_, second)) return false;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return identify(calls_, first, a) && identify(calls_, second, b) &&
         sameFileInformation(a, b);
}

}  // namespace quipstow
