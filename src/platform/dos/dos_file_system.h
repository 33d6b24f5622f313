#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded_text.h"
#include "platform/dos/dos_file_calls.h"
#include "platform/file_system.h"

namespace quipstow {

// The file services of MS-DOS 3.3 and later, through int 21h. Names go to
// DOS unchanged: it takes them as its 8.3 names, in any case, and device
// names such as NUL and CON open the devices. DOS refuses a read-only file
// and a directory every open for writing by itself. A single-tasking DOS
// has no other run to take turns with, so nothing is locked; a failing
// device fails the call with its device-error code (the critical-error
// handler of dos_process.h answers Fail). Every service goes through a
// table of DOS calls: in the DOS program DOS's own, fixed when it is
// compiled, as the one segment has no room for calls through a table in
// memory; on other hosts the one it is given.
class DosFileSystem final : public FileSystem {
 public:
#ifndef QUIPSTOW_DOS
  explicit DosFileSystem(const DosCalls& calls) : calls_(calls) {}
#endif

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

  // DOS's paths are at most 64 characters after the drive; a longer name
  // can't name a file.
  static constexpr std::size_t kMaxPathLength = 127;
  using Path = BoundedText<kMaxPathLength>;

 private:
  OpenedFile withKind(std::uint16_t handle, Access access);

#ifdef QUIPSTOW_DOS
  static constexpr const DosCalls& calls_ = kDosServices;
#else
  DosCalls calls_;
#endif
  // The handles whose every write goes to the file's end, one bit each: a
  // process has the 20 handles of its program segment prefix's table.
  std::uint32_t appending_ = 0;
  // The tag files, opened for reading and writing, and of those the ones
  // whose position is at the end since their last write.
  std::uint32_t recordFiles_ = 0;
  std::uint32_t atEnd_ = 0;
  // The handles found to be devices, whose reads may wait for the keyboard
  // or a serial line without end: the break key ends those at once.
  std::uint32_t devices_ = 0;
  // The one file that a run creates unpublished, its new tag file; it is
  // closed when it is published, and removed by its name when it is closed
  // unpublished.
  struct Unpublished {
    FileHandle handle = kNoFile;
    bool closed = false;
    Path path;
  };
  Unpublished unpublished_;
};

}  // namespace quipstow
