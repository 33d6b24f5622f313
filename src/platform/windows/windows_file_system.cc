#include "platform/windows/windows_file_system.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "platform/temporary_name.h"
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

HANDLE nativeHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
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
bool hasReadOnlyAttribute(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

IoCode openPath(std::string_view name, DWORD access, DWORD disposition,
                FileHandle& handle) {
  HANDLE opened =
      CreateFileA(std::string(name).c_str(), access, kShareReadWrite, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  if ((access & GENERIC_WRITE) != 0 && hasReadOnlyAttribute(opened)) {
    CloseHandle(opened);
    return io_code::kAccessDenied;
  }
  handle = ourHandle(opened);
  return io_code::kOk;
}

// The name up to and including its last separator: "" for a name without a
// directory part, "A:" for one on a drive's current directory.
std::string directoryPrefix(std::string_view name) {
  std::size_t end = name.find_last_of("\\/:");
  if (end == std::string_view::npos) return "";
  return std::string(name.substr(0, end + 1));
}

bool isNameTaken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// ReadFile and WriteFile at an offset move a synchronous handle's file
// pointer; it is put back afterwards, so the sequential position stays.
template <typename Transfer>
IoCode keepingPosition(HANDLE handle, Transfer transfer) {
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle, largeInteger(0), &position, FILE_CURRENT)) {
    return lastError();
  }
  IoCode code = transfer();
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) &&
      code == io_code::kOk) {
    code = lastError();
  }
  return code;
}

bool sameFileInformation(const BY_HANDLE_FILE_INFORMATION& a,
                         const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool identify(std::string_view name, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle =
      CreateFileA(std::string(name).c_str(), 0, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

IoCode WindowsFileSystem::openExisting(std::string_view name, Access access,
                                       FileHandle& handle) {
  DWORD rights =
      access == Access::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  return openPath(name, rights, OPEN_EXISTING, handle);
}

// Write access alone, so that CON opens the console's screen. A disk file
// that exists already is refused, to be opened for adding to it; a file that
// this call creates is written whatever its attributes.
IoCode WindowsFileSystem::openForWriting(std::string_view name,
                                         FileHandle& handle) {
  HANDLE opened =
      CreateFileA(std::string(name).c_str(), GENERIC_WRITE, kShareReadWrite,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && GetFileType(opened) == FILE_TYPE_DISK) {
    CloseHandle(opened);
    return io_code::kFileExists;
  }
  if (existed && hasReadOnlyAttribute(opened)) {
    CloseHandle(opened);
    return io_code::kAccessDenied;
  }
  handle = ourHandle(opened);
  return io_code::kOk;
}

IoCode WindowsFileSystem::createUnpublished(std::string_view name,
                                            FileHandle& handle) {
  return createUnderTemporaryName(
      directoryPrefix(name), [&](const std::string& path, bool& nameTaken) {
        HANDLE created =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
          DWORD error = GetLastError();
          nameTaken = isNameTaken(error);
          return ioCodeFromWindowsError(error);
        }
        handle = ourHandle(created);
        unpublished_[handle] = path;
        return io_code::kOk;
      });
}

// A rename that never replaces: it fails when the name is taken. The content
// is on the disk first, so that a power cut never leaves the name on a file
// without it.
IoCode WindowsFileSystem::publish(FileHandle handle, std::string_view name,
                                  bool& nameTaken) {
  nameTaken = false;
  auto entry = unpublished_.find(handle);
  if (entry == unpublished_.end()) return io_code::kGeneralFailure;
  if (!FlushFileBuffers(nativeHandle(handle))) return lastError();
  if (!MoveFileExA(entry->second.c_str(), std::string(name).c_str(), 0)) {
    DWORD error = GetLastError();
    if (isNameTaken(error)) {
      nameTaken = true;
      return io_code::kOk;
    }
    return ioCodeFromWindowsError(error);
  }
  unpublished_.erase(entry);
  return io_code::kOk;
}

IoCode WindowsFileSystem::discardUnpublished(FileHandle handle) {
  IoCode code = close(handle);
  auto entry = unpublished_.find(handle);
  if (entry != unpublished_.end()) {
    DeleteFileA(entry->second.c_str());
    unpublished_.erase(entry);
  }
  return code;
}

// A new file has no attribute that would need setting: it is neither
// read-only nor hidden.
IoCode WindowsFileSystem::setNewFileMode(FileHandle) { return io_code::kOk; }

// A device (NUL, PRN, CON, a pipe) can't be locked and needs no lock: it
// holds nothing that two runs could lose, so it is left unlocked.
IoCode WindowsFileSystem::lockExclusive(FileHandle handle) {
  if (GetFileType(nativeHandle(handle)) != FILE_TYPE_DISK) return io_code::kOk;
  OVERLAPPED at = atOffset(kLockOffset);
  if (!LockFileEx(nativeHandle(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, kLockLength,
                  0, &at)) {
    return lastError();
  }
  return io_code::kOk;
}

IoCode WindowsFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  DWORD type = GetFileType(nativeHandle(handle));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return lastError();
  }
  isDevice = type != FILE_TYPE_DISK;
  return io_code::kOk;
}

IoCode WindowsFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(nativeHandle(handle), &fileSize)) return lastError();
  bytes = static_cast<std::uint64_t>(fileSize.QuadPart);
  return io_code::kOk;
}

IoCode WindowsFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                 std::span<char> bytes) {
  HANDLE file = nativeHandle(handle);
  return keepingPosition(file, [&]() -> IoCode {
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at = atOffset(offset + done);
      DWORD got = 0;
      if (!ReadFile(file, bytes.data() + done,
                    transferSize(bytes.size() - done), &got, &at)) {
        DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF ? io_code::kShortRead
                                         : ioCodeFromWindowsError(error);
      }
      if (got == 0) return io_code::kShortRead;
      done += got;
    }
    return io_code::kOk;
  });
}

IoCode WindowsFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                  std::span<const char> bytes) {
  HANDLE file = nativeHandle(handle);
  return keepingPosition(file, [&]() -> IoCode {
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at = atOffset(offset + done);
      DWORD put = 0;
      if (!WriteFile(file, bytes.data() + done,
                     transferSize(bytes.size() - done), &put, &at)) {
        return lastError();
      }
      if (put == 0) return io_code::kShortWrite;
      done += put;
    }
    return io_code::kOk;
  });
}

// A pipe whose writer has gone reads as the end of the text.
IoCode WindowsFileSystem::read(FileHandle handle, std::span<char> bytes,
                               std::size_t& count) {
  DWORD got = 0;
  if (!ReadFile(nativeHandle(handle), bytes.data(), transferSize(bytes.size()),
                &got, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_BROKEN_PIPE) return ioCodeFromWindowsError(error);
    got = 0;
  }
  count = got;
  return io_code::kOk;
}

IoCode WindowsFileSystem::write(FileHandle handle,
                                std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(nativeHandle(handle), bytes.data() + done,
                   transferSize(bytes.size() - done), &put, nullptr)) {
      return lastError();
    }
    if (put == 0) return io_code::kShortWrite;
    done += put;
  }
  return io_code::kOk;
}

IoCode WindowsFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  if (!SetFilePointerEx(nativeHandle(handle), largeInteger(offset), nullptr,
                        FILE_BEGIN)) {
    return lastError();
  }
  return io_code::kOk;
}

// Sets the end of the file without moving its pointer.
IoCode WindowsFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile = largeInteger(length);
  if (!SetFileInformationByHandle(nativeHandle(handle), FileEndOfFileInfo, &end,
                                  sizeof end)) {
    return lastError();
  }
  return io_code::kOk;
}

IoCode WindowsFileSystem::close(FileHandle handle) {
  return CloseHandle(nativeHandle(handle)) ? io_code::kOk : lastError();
}

bool WindowsFileSystem::sameExistingFile(std::string_view first,
                                         std::string_view second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return identify(first, a) && identify(second, b) && sameFileInformation(a, b);
}

}  // namespace quipstow
