#pragma once

#include <sys/types.h>

#include <bitset>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/system_calls.h"

namespace quipstow {

// Which of the standard streams 0, 1 and 2 the caller had left closed.
using ClosedStreams = std::bitset<3>;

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
  bool heldUnderAnotherHandle(FileHandle handle) override;

 private:
  struct OpenDevice {
    bool callerStream;  // a copy of a descriptor the program was handed
    bool terminal;
    bool onDisk;  // a caller's stream on a disk file, which never waits
  };
  // How an unpublished file gets its name, chosen when it is made.
  enum class Way {
    kLinkUnnamedFile,    // an unnamed file, linked under the name
    kNameTemporaryFile,  // a file under a hidden temporary name
  };
  struct Unpublished {
    Way way;
    std::string temporaryPath;  // "" for an unnamed file
    // The mode the system gave the file, where its owner's read and write
    // access were lent to it.
    std::optional<mode_t> givenMode;
  };
  enum class Naming { kNamed, kNameTaken, kNotHere, kFailed };
  // How a try to name a file ended; the code tells why it failed.
  struct NamingOutcome {
    Naming naming;
    IoCode code = io_code::kOk;
  };

  // Where a name leads, or why it can't be looked up.
  struct Lookup {
    IoCode code;
    std::string path;
  };

  const Lookup& pathOf(std::string_view name);
  bool namesNoStreamOfTheCaller(const std::string& path) const;
  void hold(int descriptor, FileHandle& handle);
  IoCode openDiskFile(const std::string& path, FileHandle& handle);
  IoCode openPath(const std::string& path, int flags, bool deviceOrPipe,
                  FileHandle& handle);
  IoCode shareCallerStream(int stream, Access access, FileHandle& handle);
  IoCode makeUnpublished(std::string_view name, FileHandle& handle);
  bool mayWaitWithoutEnd(FileHandle handle) const;
  IoCode lock(FileHandle handle, int operation);
  IoCode createTemporaryFile(const std::string& directory, int& descriptor,
                             std::string& path);
  IoCode lendOwnerAccess(int descriptor, std::optional<mode_t>& givenMode);
  NamingOutcome outcomeOf(int result, const std::string& target) const;
  NamingOutcome linkUnnamedFile(int descriptor, Unpublished& file,
                                const std::string& target);
  NamingOutcome nameTemporaryFile(const Unpublished& file,
                                  const std::string& target);
  NamingOutcome fillFinalName(int descriptor, Unpublished& file,
                              const std::string& target);
  IoCode copyContent(int from, int to);
  IoCode openFailure(int error, const std::string& path) const;

  SystemCalls calls_;
  ClosedStreams closedStreams_;
  // The path that each name was found at.
  std::unordered_map<std::string, Lookup> paths_;
  // The open handles that are no ordinary disk file, or are the caller's.
  std::unordered_map<FileHandle, OpenDevice> devices_;
  std::unordered_map<FileHandle, Unpublished> unpublished_;
  // Every descriptor that this run opened and has not closed.
  std::unordered_set<FileHandle> held_;
  // The modes to give back to files published under these paths.
  std::unordered_map<std::string, mode_t> modesToRestore_;
};

}  // namespace quipstow
