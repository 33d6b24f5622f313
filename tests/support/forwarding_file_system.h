#pragma once

#include "platform/file_system.h"

namespace quipstow::testing {

// Passes every call on to another file system; a test derives from it and
// overrides the one call whose behaviour it arranges.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  IoCode openExisting(std::string_view name, Access access,
                      FileHandle& handle) override {
    return inner_.openExisting(name, access, handle);
  }
  IoCode openForWriting(std::string_view name, FileHandle& handle) override {
    return inner_.openForWriting(name, handle);
  }
  IoCode createUnpublished(std::string_view name, FileHandle& handle) override {
    return inner_.createUnpublished(name, handle);
  }
  IoCode publish(FileHandle handle, std::string_view name,
                 bool& nameTaken) override {
    return inner_.publish(handle, name, nameTaken);
  }
  IoCode discardUnpublished(FileHandle handle) override {
    return inner_.discardUnpublished(handle);
  }
  IoCode lockExclusive(FileHandle handle) override {
    return inner_.lockExclusive(handle);
  }
  IoCode isCharacterDevice(FileHandle handle, bool& isDevice) override {
    return inner_.isCharacterDevice(handle, isDevice);
  }
  IoCode size(FileHandle handle, std::uint64_t& bytes) override {
    return inner_.size(handle, bytes);
  }
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) override {
    return inner_.readAt(handle, offset, bytes);
  }
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) override {
    return inner_.writeAt(handle, offset, bytes);
  }
  IoCode read(FileHandle handle, std::span<char> bytes,
              std::size_t& count) override {
    return inner_.read(handle, bytes, count);
  }
  IoCode write(FileHandle handle, std::span<const char> bytes) override {
    return inner_.write(handle, bytes);
  }
  IoCode seek(FileHandle handle, std::uint64_t offset) override {
    return inner_.seek(handle, offset);
  }
  IoCode truncate(FileHandle handle, std::uint64_t length) override {
    return inner_.truncate(handle, length);
  }
  IoCode close(FileHandle handle) override { return inner_.close(handle); }
  bool sameExistingFile(std::string_view first,
                        std::string_view second) override {
    return inner_.sameExistingFile(first, second);
  }

 private:
  FileSystem& inner_;
};

}  // namespace quipstow::testing
