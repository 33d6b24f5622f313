#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "platform/handle_table.h"
#include "platform/temporary_name.h"
#include "platform/windows/extended_path.h"
#include "platform/windows/windows_calls.h"

namespace quipstow {

// The file services of Windows. Names go to the system unchanged: it ignores
// case itself, and device names such as CON and NUL open the devices. A file
// with the read-only attribute, and a directory, refuse every open for
// writing with kAccessDenied. The break key ends a wait for another run's
// lock. Every Windows call goes through one table.
class WindowsFileSystem final : public FileSystem {
 public:
  WindowsFileSystem() : WindowsFileSystem(hostWindowsCalls()) {}
  explicit WindowsFileSystem(const WindowsCalls& calls) : calls_(calls) {}

  OpenedFile openExisting(const FileName& name, Access access) override;
  OpenedFile openForWriting(const FileName& name) override;
  OpenedFile createUnpublished(const FileName& name) override;
  IoCode publish(FileHandle handle, const FileName& name) override;
  IoCode makeDurable(FileHandle handle) override;
  IoCode lock(FileHandle handle, LockMode mode) override;
  IoResult<std::uint64_t> size(FileHandle handle) override;
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) override;
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) override;
  IoCode readNext(FileHandle handle, std::span<char> bytes) override;
  IoResult<std::size_t> read(FileHandle handle, std::span<char> bytes) override;
  IoCode write(FileHandle handle, std::span<const char> bytes) override;
  IoCode seek(FileHandle handle, std::uint64_t offset) override;
  IoCode truncate(FileHandle handle, std::uint64_t length) override;
  IoCode close(FileHandle handle) override;
  bool mayOpenForReadWrite(const FileName& name) override;
  bool sameExistingFile(const FileName& first, const FileName& second) override;

 private:
  // A name's directory part and a temporary name.
  using TemporaryPath = BoundedText<kMaxFileNameLength + kTemporaryNameLength>;
  struct Appending {};

  OpenedFile openDiskFile(const FileName& name, DWORD rights);
  OpenedFile withKind(IoCode openCode, FileHandle handle, bool appending);
  IoCode lock(FileHandle handle, DWORD flags);
  IoCode appendRecords(FileHandle handle, HANDLE& appending,
                       std::span<const char> bytes);
  std::uint64_t unguessableNumber() const;

  // A run creates one file unpublished: its new tag file.
  static constexpr std::size_t kMaxUnpublished = 1;
  // A run has its text and its tag file open at once.
  static constexpr std::size_t kMaxAppending = 2;

  WindowsCalls calls_;

  // Temporary names of the files that createUnpublished made.
  // Under the name it was created with, which serves at any length.
  HandleTable<ExtendedPath, kMaxUnpublished> unpublished_;
  // The handles whose every write() goes to the file's end.
  HandleTable<Appending, kMaxAppending> appending_;
  // The files opened for reading and writing, tag files, and the handle
  // through which their records are added, opened at the first of them.
  HandleTable<HANDLE, kMaxAppending> recordFiles_;
};

}  // namespace quipstow
