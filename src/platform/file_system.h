#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bounded_text.h"
#include "platform/io_code.h"

namespace quipstow {

// An open file of the platform. Its value means nothing outside the
// FileSystem that handed it out.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// A file name as the command line hands it over: a whole argument, which is
// never longer than this.
inline constexpr std::size_t kMaxFileNameLength = 255;
using FileName = BoundedText<kMaxFileNameLength>;

enum class Access {
  kReadOnly,
  // For a tag file: an ordinary disk file only. Anything else (a device, a
  // pipe) is refused with kNotDiskFile before it is opened, so that nothing
  // is ever written to it. readAt() and writeAt() work in place; every
  // write() lands at the file's end as it is at that moment, after whatever
  // any program wrote there, one on another machine sharing the folder too.
  kReadWrite,
  // For looking at a file's first bytes before the run writes anything: an
  // ordinary disk file only, opened for reading alone. Anything else (a
  // device, a pipe, a stream the program was handed) is refused with
  // kNotDiskFile before it is opened, as opening it may be seen.
  kReadDiskFile,
  // For adding to a file: writing, and reading too where it is an ordinary
  // disk file. A pipe or device is opened for writing only: held open for
  // reading as well, it would be its own reader. Every write lands at the
  // file's end, wherever another program has written to in the meantime;
  // writeAt() is not for such a file, as some systems append it too.
  kAppend,
};

enum class LockMode {
  // Readers share it, and a writer's exclusive lock keeps them out.
  kShared,
  kExclusive,
};

// What an open is given: an ordinary disk file that the run opened by its
// name, anything else (a terminal, a pipe, another device), or a stream the
// program was handed, which others may hold and write to as they like.
enum class FileKind : std::uint8_t { kDiskFile, kDevice, kCallerStream };

// What an open answers: the handle and the kind of file, when the code is
// kOk.
struct OpenedFile {
  IoCode code = io_code::kOk;
  FileHandle handle = kNoFile;
  FileKind kind = FileKind::kDiskFile;
};

// What a call answers that gives a value: the value, when the code is kOk.
template <typename Value>
struct IoResult {
  IoCode code = io_code::kOk;
  Value value{};
};

// Everything the program asks of the operating system's file services. Every
// call reports its outcome as an IoCode and never ends the process, so tests
// can put a fake or a fault-injecting file system in the real one's place.
//
// Names are handed over as the command line gave them (upper-cased); the
// file system decides how they map onto files. A file whose read-only
// attribute is set refuses every open for writing with kAccessDenied.
//
// Every call is pure virtual, so that a file system that lacks one doesn't
// compile; the program's own __cxa_pure_virtual (pure_virtual.cc) keeps the
// C++ runtime's out of it.
//
// The sequential position: read(), readNext() and a write() of a file that
// is not appended to go on from it and move it past their bytes; seek()
// sets it. readAt(), writeAt() and truncate() leave it wherever the layer
// likes, so a sequential read after them starts with a seek().
class FileSystem {
 public:
  // Opens an existing file; never creates one. For kReadWrite, a file that
  // the run holds open already under another handle (its name reached one
  // of the run's own files, through a link or a name of a descriptor) is
  // refused with kHeldByRun, where the platform can tell.
  virtual OpenedFile openExisting(const FileName& name, Access access) = 0;
  // Opens a file for writing, creating it as an empty ordinary file when it
  // is missing; a file it creates may be written whatever its access rights.
  // Every write lands at the file's end, as with kAppend. Never shortens an
  // existing file; where it can tell, it refuses one with kFileExists
  // instead, to be opened with kAppend.
  virtual OpenedFile openForWriting(const FileName& name) = 0;
  // Creates an empty file, open for reading and writing, in the directory
  // where `name` would be, that no other run can open until publish() gives
  // it `name`. Lets a new file be filled before others see it; close()
  // removes it while it is unpublished. Once published, the file has the
  // mode any new file gets there by the time it is opened again by its
  // name, though the layer may lend it more until then.
  virtual OpenedFile createUnpublished(const FileName& name) = 0;
  // Puts what was written to an unpublished file on the disk, then gives the
  // file the name `name`, unless a file of that name exists already: then
  // the answer is kFileExists, and the file stays unpublished. The name is
  // on the disk too once the call answers kOk. Once
  // published, the handle serves only to be closed: the file is opened again
  // by its name, as on some file systems the handle and the name don't lead
  // to the same copy of the file.
  virtual IoCode publish(FileHandle handle, const FileName& name) = 0;

  // Puts on the disk what was written to a disk file through the handle,
  // and the name of a file that openForWriting created, so that a power cut
  // from then on takes neither. For disk files only: a pipe, a terminal or
  // another device keeps nothing.
  virtual IoCode makeDurable(FileHandle handle) = 0;

  // Waits for an advisory lock of the mode, held until the file is closed.
  virtual IoCode lock(FileHandle handle, LockMode mode) = 0;
  virtual IoResult<std::uint64_t> size(FileHandle handle) = 0;

  // Whole transfers at a byte offset; a short read gives kShortRead, a short
  // write kShortWrite.
  virtual IoCode readAt(FileHandle handle, std::uint64_t offset,
                        std::span<char> bytes) = 0;
  virtual IoCode writeAt(FileHandle handle, std::uint64_t offset,
                         std::span<const char> bytes) = 0;

  // A whole transfer from the current position: a short read gives
  // kShortRead.
  virtual IoCode readNext(FileHandle handle, std::span<char> bytes) = 0;

  // Sequential transfers from the current position (a write, at the file's
  // end where the access says so). read() gives what is there, up to the
  // buffer's size, as the count; a count of 0 means the end of the file.
  // write() passes on all the bytes or fails (a partial write: kShortWrite).
  virtual IoResult<std::size_t> read(FileHandle handle,
                                     std::span<char> bytes) = 0;
  virtual IoCode write(FileHandle handle, std::span<const char> bytes) = 0;
  // Sets the position that read() goes on from, as a byte offset.
  virtual IoCode seek(FileHandle handle, std::uint64_t offset) = 0;
  // Cuts the file to `length` bytes.
  virtual IoCode truncate(FileHandle handle, std::uint64_t length) = 0;

  // Closes the file; one still unpublished is removed.
  virtual IoCode close(FileHandle handle) = 0;

  // Whether the named file exists and may be opened for reading and
  // writing, told from its status and access rights alone. Opening it would
  // be seen: a pipe's other end sees a reader come and go, an overlay mount
  // copies a file of its lower layer up, a file watcher sees a write.
  virtual bool mayOpenForReadWrite(const FileName& name) = 0;

  // True when both names exist and are the same file (hard links included).
  virtual bool sameExistingFile(const FileName& first,
                                const FileName& second) = 0;

 protected:
  FileSystem() = default;
  // Never destroyed through this interface, so the destructor need not be
  // virtual, and no deleting destructor asks for the heap's release.
  ~FileSystem() = default;
};

}  // namespace quipstow
