#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system.h"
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

  IoCode openExisting(std::string_view name, Access access,
                      FileHandle& handle) override;
  IoCode openForWriting(std::string_view name, FileHandle& handle) override;
  IoCode createUnpublished(std::string_view name, FileHandle& handle) override;
  IoCode publish(FileHandle handle, std::string_view name,
                 bool& nameTaken) override;
  IoCode discardUnpublished(FileHandle handle) override;
  IoCode setNewFileMode(FileHandle handle, std::string_view name) override;
  IoCode lockExclusive(FileHandle handle) override;
  IoCode lockShared(FileHandle handle) override;
  IoCode isCharacterDevice(FileHandle handle, bool& isDevice) override;
  IoCode size(FileHandle handle, std::uint64_t& bytes) override;
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) override;
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) override;
  IoCode read(FileHandle handle, std::span<char> bytes,
              std::size_t& count) override;
  IoCode write(FileHandle handle, std::span<const char> bytes) override;
  IoCode truncate(FileHandle handle, std::uint64_t length) override;
  IoCode appendEveryWrite(FileHandle handle) override;
  IoCode close(FileHandle handle) override;
  bool mayOpenForReadWrite(std::string_view name) override;
  bool sameExistingFile(std::string_view first,
                        std::string_view second) override;

 private:
  IoCode openDiskFile(std::string_view name, FileHandle& handle);
  IoCode lock(FileHandle handle, DWORD flags);

  WindowsCalls calls_;

  // Temporary names of the files that createUnpublished made.
  std::unordered_map<FileHandle, std::string> unpublished_;
  // The handles whose every write() goes to the file's end.
  std::unordered_set<FileHandle> appending_;
};

}  // namespace quipstow
