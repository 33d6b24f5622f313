#pragma once

// What the fuzz targets run the program's pieces on: files held in memory.
// The targets run them through the tests' in-process runner, whose host
// turns the end of the process into a return to the target.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// A mismatch with the model is a finding: say which check, then crash.
#define require(condition)                                            \
  do {                                                                \
    if (!(condition)) {                                               \
      std::fprintf(stderr, "model mismatch at %s:%d: %s\n", __FILE__, \
                   __LINE__, #condition);                             \
      std::abort();                                                   \
    }                                                                 \
  } while (false)

namespace quipstow::fuzzing {

// The console of a run whose tag file is refused.
inline constexpr std::string_view kRefusedTagFileConsole =
    "Incompatible tag file.\r\nError 547 halting!\r\n";

// The most bytes a read() gives, from one byte of a fuzz input: as many as
// asked under 128, so that half of the reads fill the reader's whole buffer,
// otherwise 1 to 128, as a pipe may give them.
inline std::size_t readChunkOf(unsigned char byte) {
  constexpr unsigned char kWholeReadBelow = 128;
  return byte < kWholeReadBelow ? SIZE_MAX
                                : std::size_t{byte} - kWholeReadBelow + 1;
}

// Files in memory. read() gives at most `readChunk` bytes a call, as a pipe
// may, so that a reader meets its buffer's refills at any byte.
//
// A name in `devices` is a character device, such as a terminal: its bytes
// are read from its start, every write adds its bytes at the end whatever
// the position, and each write is kept in `deviceWrites` as well, so that a
// target can tell when the bytes reached it. A lock on a device is counted
// in `deviceLocks`.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::set<std::string, std::less<>> devices;
  std::vector<std::string> deviceWrites;
  std::size_t deviceLocks = 0;
  std::size_t readChunk = SIZE_MAX;

  OpenedFile openExisting(const FileName& name, Access access) override {
    auto file = files.find(name.view());
    if (file == files.end()) return {.code = io_code::kFileNotFound};
    if ((access == Access::kReadWrite || access == Access::kReadDiskFile) &&
        devices.count(name.view()) != 0) {
      return {.code = io_code::kNotDiskFile};
    }
    return opened(
        open(std::string(name), false,
             access == Access::kAppend || access == Access::kReadWrite));
  }
  // An existing file is refused, as the real file systems refuse it.
  OpenedFile openForWriting(const FileName& name) override {
    if (!files.try_emplace(std::string(name)).second) {
      return {.code = io_code::kFileExists};
    }
    return opened(open(std::string(name), false, true));
  }
  OpenedFile createUnpublished(const FileName& name) override {
    FileHandle handle = open(std::string(name), true, false);
    unpublished_[handle];
    return {.handle = handle};
  }
  IoCode publish(FileHandle handle, const FileName& name) override {
    if (files.count(name.view()) != 0) return io_code::kFileExists;
    files[std::string(name)] = unpublished_[handle];
    unpublished_.erase(handle);
    open_[handle].unpublished = false;
    return io_code::kOk;
  }
  IoCode makeDurable(FileHandle) override { return io_code::kOk; }
  IoCode lock(FileHandle handle, LockMode) override {
    if (isDevice(handle)) ++deviceLocks;
    return io_code::kOk;
  }
  IoResult<std::uint64_t> size(FileHandle handle) override {
    return {.value = contents(handle).size()};
  }
  IoCode readAt(FileHandle handle, std::uint64_t offset,
                std::span<char> bytes) override {
    const std::string& data = contents(handle);
    if (offset > data.size() || data.size() - offset < bytes.size()) {
      return io_code::kShortRead;
    }
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.size(), bytes.begin());
    return io_code::kOk;
  }
  IoCode writeAt(FileHandle handle, std::uint64_t offset,
                 std::span<const char> bytes) override {
    std::string& data = contents(handle);
    if (data.size() < offset + bytes.size()) {
      data.resize(offset + bytes.size());
    }
    std::copy(bytes.begin(), bytes.end(),
              data.begin() + static_cast<std::ptrdiff_t>(offset));
    return io_code::kOk;
  }
  IoCode readNext(FileHandle handle, std::span<char> bytes) override {
    std::uint64_t& position = open_[handle].position;
    IoCode code = readAt(handle, position, bytes);
    if (code == io_code::kOk) position += bytes.size();
    return code;
  }
  IoResult<std::size_t> read(FileHandle handle,
                             std::span<char> bytes) override {
    const std::string& data = contents(handle);
    std::uint64_t& position = open_[handle].position;
    std::size_t left =
        position < data.size() ? data.size() - position : std::size_t{0};
    std::size_t count = std::min({bytes.size(), left, readChunk});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), count,
                bytes.begin());
    position += count;
    return {.value = count};
  }
  IoCode write(FileHandle handle, std::span<const char> bytes) override {
    if (open_[handle].appending && !isDevice(handle)) {
      contents(handle).append(bytes.begin(), bytes.end());
      return io_code::kOk;
    }
    if (isDevice(handle)) {
      contents(handle).append(bytes.begin(), bytes.end());
      deviceWrites.emplace_back(bytes.begin(), bytes.end());
      return io_code::kOk;
    }
    std::uint64_t& position = open_[handle].position;
    IoCode code = writeAt(handle, position, bytes);
    position += bytes.size();
    return code;
  }
  IoCode seek(FileHandle handle, std::uint64_t offset) override {
    open_[handle].position = offset;
    return io_code::kOk;
  }
  IoCode truncate(FileHandle handle, std::uint64_t length) override {
    contents(handle).resize(length);
    return io_code::kOk;
  }
  // A file still unpublished is dropped.
  IoCode close(FileHandle handle) override {
    unpublished_.erase(handle);
    open_.erase(handle);
    return io_code::kOk;
  }
  bool mayOpenForReadWrite(const FileName& name) override {
    return files.count(name.view()) != 0;
  }
  std::size_t openFileCount() const { return open_.size(); }

  bool sameExistingFile(const FileName& first,
                        const FileName& second) override {
    return first == second && files.count(first.view()) != 0;
  }

 private:
  struct OpenFile {
    std::string name;
    bool unpublished = false;
    std::uint64_t position = 0;
    bool appending = false;
  };

  OpenedFile opened(FileHandle handle) {
    return {.handle = handle,
            .kind = isDevice(handle) ? FileKind::kDevice : FileKind::kDiskFile};
  }
  FileHandle open(std::string name, bool unpublished, bool appending) {
    FileHandle handle = next_++;
    open_[handle] = OpenFile{std::move(name), unpublished, 0, appending};
    return handle;
  }
  bool isDevice(FileHandle handle) {
    const OpenFile& file = open_[handle];
    return !file.unpublished && devices.count(file.name) != 0;
  }
  std::string& contents(FileHandle handle) {
    const OpenFile& file = open_[handle];
    return file.unpublished ? unpublished_[handle] : files[file.name];
  }

  std::map<FileHandle, OpenFile> open_;
  std::map<FileHandle, std::string> unpublished_;
  FileHandle next_ = 3;
};

}  // namespace quipstow::fuzzing
