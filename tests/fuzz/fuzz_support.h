#pragma once

// What the fuzz targets run the program's pieces on: files held in memory,
// and a console whose end of the process returns to the target instead of
// ending the fuzzer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/host.h"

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

// Thrown where the program would end its process, and caught by the target,
// so that one process can run a failure path millions of times. Everything
// between is left through the ordinary unwinding of the stack.
struct ProcessEnd {
  unsigned code;
};

class CapturingHost final : public Host {
 public:
  void writeConsoleLine(std::string_view text) override {
    console.append(text);
    console += "\r\n";
  }
  std::string console;

 protected:
  void end(unsigned code) override { throw ProcessEnd{code}; }
};

// Files in memory. read() gives at most `readChunk` bytes a call, as a pipe
// may, so that a reader meets its buffer's refills at any byte.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::size_t readChunk = SIZE_MAX;

  IoCode openExisting(std::string_view name, Access,
                      FileHandle& handle) override {
    auto file = files.find(name);
    if (file == files.end()) return io_code::kFileNotFound;
    handle = open(std::string(name), false);
    return io_code::kOk;
  }
  IoCode openForWriting(std::string_view name, FileHandle& handle) override {
    files.try_emplace(std::string(name));
    handle = open(std::string(name), false);
    return io_code::kOk;
  }
  IoCode createUnpublished(std::string_view name, FileHandle& handle) override {
    handle = open(std::string(name), true);
    unpublished_[handle];
    return io_code::kOk;
  }
  IoCode publish(FileHandle handle, std::string_view name,
                 bool& nameTaken) override {
    nameTaken = files.count(name) != 0;
    if (nameTaken) return io_code::kOk;
    files[std::string(name)] = unpublished_[handle];
    unpublished_.erase(handle);
    open_[handle].unpublished = false;
    return io_code::kOk;
  }
  IoCode discardUnpublished(FileHandle handle) override {
    unpublished_.erase(handle);
    return close(handle);
  }
  IoCode setNewFileMode(FileHandle) override { return io_code::kOk; }
  IoCode lockExclusive(FileHandle) override { return io_code::kOk; }
  IoCode isCharacterDevice(FileHandle, bool& isDevice) override {
    isDevice = false;
    return io_code::kOk;
  }
  IoCode size(FileHandle handle, std::uint64_t& bytes) override {
    bytes = contents(handle).size();
    return io_code::kOk;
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
  IoCode read(FileHandle handle, std::span<char> bytes,
              std::size_t& count) override {
    const std::string& data = contents(handle);
    std::uint64_t& position = open_[handle].position;
    std::size_t left =
        position < data.size() ? data.size() - position : std::size_t{0};
    count = std::min({bytes.size(), left, readChunk});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), count,
                bytes.begin());
    position += count;
    return io_code::kOk;
  }
  IoCode write(FileHandle handle, std::span<const char> bytes) override {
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
  IoCode close(FileHandle handle) override {
    open_.erase(handle);
    return io_code::kOk;
  }
  bool sameExistingFile(std::string_view first,
                        std::string_view second) override {
    return first == second && files.count(first) != 0;
  }

 private:
  struct OpenFile {
    std::string name;
    bool unpublished = false;
    std::uint64_t position = 0;
  };

  FileHandle open(std::string name, bool unpublished) {
    FileHandle handle = next_++;
    open_[handle] = OpenFile{std::move(name), unpublished, 0};
    return handle;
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
