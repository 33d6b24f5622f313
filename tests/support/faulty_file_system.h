#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quipstow::testing {

// How the chosen operation fails.
enum class FaultKind {
  kError,          // fails with the code, doing nothing
  kShortTransfer,  // moves half of the bytes, then fails with the code
};

// A file system that passes every call on to another one, numbers the calls
// from 1, logs each of them ("readAt 0 64", "openExisting PX.TAG"), and makes
// the call with the chosen number fail.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
  // Copying would wrap the copied one's inner file system, not the copy.
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  void failCall(int number, IoCode code, FaultKind kind = FaultKind::kError) {
    failingCall_ = number;
    failCode_ = code;
    failKind_ = kind;
  }
  int callCount() const { return static_cast<int>(log_.size()); }
  const std::vector<std::string>& log() const { return log_; }
  // How many logged calls begin with `operation`.
  int countOf(const std::string& operation) const;

  IoCode openExisting(std::string_view name, Access access,
                      FileHandle& handle) override;
  IoCode openForWriting(std::string_view name, FileHandle& handle) override;
  IoCode createUnpublished(std::string_view name, FileHandle& handle) override;
  IoCode publish(FileHandle handle, std::string_view name,
                 bool& nameTaken) override;
  IoCode discardUnpublished(FileHandle handle) override;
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
  bool sameExistingFile(std::string_view first,
                        std::string_view second) override;

 private:
  // Logs the call and tells whether it is the one that fails.
  bool isFailingCall(std::string entry);

  FileSystem& inner_;
  std::vector<std::string> log_;
  int failingCall_ = 0;
  IoCode failCode_ = io_code::kOk;
  FaultKind failKind_ = FaultKind::kError;
};

}  // namespace quipstow::testing
