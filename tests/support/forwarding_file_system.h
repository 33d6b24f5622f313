#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quipstow::testing {

enum class FileOperation {
  kOpenExisting,
  kOpenForWriting,
  kCreateUnpublished,
  kPublish,
  kMakeDurable,
  kLockExclusive,
  kLockShared,
  kSize,
  kReadAt,
  kWriteAt,
  kReadNext,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kClose,
  kMayOpenForReadWrite,
  kSameExistingFile,
};

// One call on the file system as the interception point sees it.
struct FileCall {
  FileOperation operation = FileOperation::kOpenExisting;
  std::string_view name{};   // the name a call is given, or "" when it has none
  std::uint64_t offset = 0;  // readAt, writeAt, seek; truncate's length
  std::size_t byteCount = 0;  // the bytes a transfer asks to move
  // The file the call works on; for an open, the one it gave once it was
  // passed on.
  FileHandle handle = kNoFile;

  // "readAt 0 64", "openExisting PX.TAG", "close": the call as logs show it.
  std::string entry() const;
};

// Passes a call on to the inner file system. A transfer may be passed on
// with its first bytes only; every other call ignores the limit.
class Forward {
 public:
  explicit Forward(std::function<IoCode(std::size_t)> pass)
      : pass_(std::move(pass)) {}
  IoCode operator()() const { return pass_(SIZE_MAX); }
  IoCode firstBytes(std::size_t limit) const { return pass_(limit); }

 private:
  std::function<IoCode(std::size_t)> pass_;
};

// Passes every call on to another file system through one interception
// point, where a test double logs it, fails it or does something around it.
// It keeps track of the files that were opened through it and not closed,
// so that a run can be cleaned up after as the operating system would.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}
  // Copying would share the inner file system's files with the copy.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  // Closes, without passing the calls through the interception point, every
  // file that was opened through this file system and is still open.
  void closeLeftOpen();
  // How many files opened through this file system are still open.
  std::size_t openFileCount() const { return openFiles_.size(); }

  OpenedFile openExisting(const FileName& name, Access access) final;
  OpenedFile openForWriting(const FileName& name) final;
  OpenedFile createUnpublished(const FileName& name) final;
  IoCode publish(FileHandle handle, const FileName& name) final;
  IoCode makeDurable(FileHandle handle) final;
  // Logged as lockShared or lockExclusive, by its mode.
  IoCode lock(FileHandle handle, LockMode mode) final;
  IoResult<std::uint64_t> size(FileHandle handle) final;
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) final;
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) final;
  IoCode readNext(FileHandle handle, std::span<char> bytes) final;
  IoResult<std::size_t> read(FileHandle handle, std::span<char> bytes) final;
  IoCode write(FileHandle handle, std::span<const char> bytes) final;
  IoCode seek(FileHandle handle, std::uint64_t offset) final;
  IoCode truncate(FileHandle handle, std::uint64_t length) final;
  IoCode close(FileHandle handle) final;
  // Calls that can't report a failure: one that fails answers false.
  bool mayOpenForReadWrite(const FileName& name) final;
  bool sameExistingFile(const FileName& first, const FileName& second) final;

 protected:
  // Every call passes here; the default passes it on unchanged.
  virtual IoCode intercept(FileCall& call, const Forward& forward) {
    static_cast<void>(call);
    return forward();
  }

 private:
  OpenedFile opened(FileCall& call, const std::function<OpenedFile()>& open);
  IoCode onFile(FileOperation operation, FileHandle handle,
                const std::function<IoCode(std::size_t)>& pass,
                std::uint64_t offset = 0, std::size_t byteCount = 0);
  IoCode released(FileOperation operation, FileHandle handle,
                  const std::function<IoCode()>& release);

  FileSystem& inner_;
  std::set<FileHandle> openFiles_;
};

}  // namespace quipstow::testing
