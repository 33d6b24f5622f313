#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/file_system.h"
#include "platform/handle_table.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/name_lookup.h"
#include "platform/posix/new_file.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// The file services of a POSIX host, making every system call through one
// table. Names are looked up ignoring case where they don't match exactly,
// once for each name: every later call with the name uses the path found
// then. A file whose owner-write bit is clear counts as read-only for every
// user, as a read-only file does on MS-DOS. Pipes, terminals and other
// devices are opened for reading or for writing, never for both, and the
// break key ends a wait on one. A standard stream that the caller closed is
// missing under its names (/dev/stdout, /dev/fd/1), whatever the program put
// on its descriptor since, and so is a descriptor that the program opened
// itself (/dev/fd/3, /proc/self/fd/3). The signals that end the process from
// outside are held while a disk file is written and while a new file is
// made, from its first call until it is named or removed.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() : PosixFileSystem(hostSystemCalls()) {}
  explicit PosixFileSystem(const SystemCalls& calls,
                           const ClosedStreams& closedStreams = {})
      : calls_(calls), closedStreams_(closedStreams) {}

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
  struct OpenDevice {
    bool callerStream;  // a copy of a descriptor the program was handed
    bool terminal;
    bool onDisk;  // a caller's stream on a disk file, which never waits
  };
  // A name, the path it was found at (unless that is longer than a path
  // may be), and the mode to give back to a file published under it.
  struct NamedPath {
    std::uint64_t lastUse = 0;
    FileName name;
    bool named = false;          // false for a name longer than any argument
    IoCode code = io_code::kOk;  // why the name can't be looked up
    Path path;
    GivenMode modeToRestore;
  };
  // An open handle of the run, and what it is when it is no ordinary disk
  // file or is the caller's. Which file it is, as the open found it, is
  // known unless the run made the file itself, when no name of the caller's
  // can have led to it before.
  struct Held {
    FileKind kind;
    bool isDevice;
    OpenDevice device;
    bool identified;
    dev_t fileDevice;
    ino_t inode;
  };
  // A disk file opened for reading and writing, a tag file: the descriptor
  // through which its records are added.
  struct RecordFile {
    int appending = -1;
  };

  NamedPath& lookUp(std::string_view name);
  bool namesNoStreamOfTheCaller(const Path& path) const;
  IoCode pathToOpen(std::string_view name, const Path*& path);
  IoCode hold(int descriptor, const struct stat* identity,
              const OpenDevice* device, FileHandle& handle);
  const OpenDevice* deviceOf(FileHandle handle) const;
  OpenedFile opened(IoCode code, FileHandle handle) const;
  IoCode openExistingFile(std::string_view name, Access access,
                          FileHandle& handle);
  IoCode openReadWrite(std::string_view name, const Path& path,
                       FileHandle& handle);
  IoCode openFileForWriting(std::string_view name, FileHandle& handle);
  IoCode discardUnpublished(FileHandle handle);
  IoCode closeDescriptors(FileHandle handle);
  bool heldUnderAnotherHandle(FileHandle handle) const;
  IoCode openDiskFile(const Path& path, int flags, FileHandle& handle);
  IoCode openAppending(const Path& path, FileHandle handle);
  IoCode holdCreatedUnderName(int descriptor, const Path& path,
                              FileHandle& handle);
  IoCode openPath(const Path& path, int flags, bool deviceOrPipe,
                  FileHandle& handle);
  IoCode shareCallerStream(int stream, Access access, FileHandle& handle);
  IoCode makeUnpublished(std::string_view name, FileHandle& handle);
  bool mayWaitWithoutEnd(FileHandle handle) const;
  IoCode readDevice(FileHandle handle, const OpenDevice& device,
                    std::span<char> bytes, std::size_t& count);

  // A run names two files, its input and its output.
  static constexpr std::size_t kNamesKept = 2;
  // A run has its text and its tag file open at once.
  static constexpr std::size_t kMaxOpenFiles = 2;
  // A run creates one file unpublished: its new tag file.
  static constexpr std::size_t kMaxUnpublished = 1;
  // A run creates one file under its name: the new text of an extraction.
  static constexpr std::size_t kMaxCreatedUnderName = 1;

  SystemCalls calls_;
  ClosedStreams closedStreams_;
  NamedPath names_[kNamesKept];
  std::uint64_t uses_ = 0;
  // Every descriptor that this run opened and has not closed.
  HandleTable<Held, kMaxOpenFiles> held_;
  HandleTable<NewFile, kMaxUnpublished> unpublished_;
  // The disk files opened for reading and writing, tag files, and the
  // descriptor through which each one's records are added.
  HandleTable<RecordFile, kMaxOpenFiles> recordFiles_;
  // The paths of the files that openForWriting created.
  HandleTable<Path, kMaxCreatedUnderName> createdUnderName_;
};

}  // namespace quipstow
