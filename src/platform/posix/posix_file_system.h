#pragma once

#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace quipstow {

// The calls by which a new file gets its name, each used where the file
// system has it and failing as the system call does otherwise, with errno
// set. Tests put calls in their place that fail as on a file system that
// lacks one.
struct NamingCalls {
  // An unnamed file in a directory, open for reading and writing.
  int (*openUnnamedFile)(const std::string& directory);
  // Gives an unnamed file a name unless the name is taken (EEXIST).
  int (*linkUnnamedFile)(int descriptor, const std::string& target);
  // A hard link; fails with EEXIST when the name is taken.
  int (*linkFile)(const std::string& from, const std::string& to);
  // A rename that fails with EEXIST rather than replace a file.
  int (*renameWithoutReplacing)(const std::string& from, const std::string& to);
};

// The calls of this host.
NamingCalls systemNamingCalls();

// The file services of a POSIX host. Names are looked up ignoring case where
// they don't match exactly; a file whose owner-write bit is clear counts as
// read-only for every user, as a read-only file does on MS-DOS. Pipes,
// terminals and other devices are opened for reading or for writing, never
// for both, and the break key ends a wait on one.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() : PosixFileSystem(systemNamingCalls()) {}
  explicit PosixFileSystem(const NamingCalls& calls) : calls_(calls) {}

  IoCode openExisting(std::string_view name, Access access,
                      FileHandle& handle) override;
  IoCode openForWriting(std::string_view name, FileHandle& handle) override;
  IoCode createUnpublished(std::string_view name, FileHandle& handle) override;
  IoCode publish(FileHandle handle, std::string_view name,
                 bool& nameTaken) override;
  IoCode discardUnpublished(FileHandle handle) override;
  IoCode setNewFileMode(FileHandle handle) override;
  IoCode lockExclusive(FileHandle handle) override;
  IoCode isCharacterDevice(FileHandle handle, bool& isDevice) override;
  IoCode size(FileHandle handle, std::uint64_t& bytes) override;
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) override;
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) override;
  IoCode read(FileHandle handle, std::span<char> bytes,
              std::size_t& count) override;
  IoCode write(FileHandle handle, std::span<const char> bytes) override;
  IoCode seek(FileHandle handle, std::uint64_t offset) override;
  IoCode truncate(FileHandle handle, std::uint64_t length) override;
  IoCode close(FileHandle handle) override;
  std::optional<bool> deviceAccessible(std::string_view name) override;
  bool sameExistingFile(std::string_view first,
                        std::string_view second) override;

 private:
  struct OpenDevice {
    bool callerStream;  // a copy of a descriptor the program was handed
    bool terminal;
    bool onDisk;  // a caller's stream on a disk file, which never waits
  };

  IoCode openPath(const std::string& path, int flags, bool deviceOrPipe,
                  FileHandle& handle);
  IoCode shareCallerStream(int stream, Access access, FileHandle& handle);
  bool mayWaitWithoutEnd(FileHandle handle) const;

  NamingCalls calls_;
  // The open handles that are no ordinary disk file, or are the caller's.
  std::unordered_map<FileHandle, OpenDevice> devices_;
  // Temporary names of the files that createUnpublished made; "" for an
  // unnamed file.
  std::unordered_map<FileHandle, std::string> unpublished_;
};

}  // namespace quipstow
