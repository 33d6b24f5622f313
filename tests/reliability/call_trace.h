#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quipstow::testing {

// One file call of a run as the trace records it.
struct TracedCall {
  std::string operation;  // the FileSystem member's name
  std::string file;       // the name the call's file was opened under
  std::uint64_t offset = 0;
  std::uint64_t size = 0;   // bytes asked for, or the size told
  std::uint64_t count = 0;  // bytes that read() gave
  IoCode result = io_code::kOk;
};

// Passes every call on to another file system and writes one line about it
// to a descriptor as soon as it returns, so that the trace of a run survives
// the run ending its process. Calls are numbered in the order they reach the
// inner file system, one trace line each.
class TracingFileSystem final : public FileSystem {
 public:
  // Traces only the call numbered `only`, or every call when it is 0.
  TracingFileSystem(FileSystem& inner, int traceDescriptor,
                    std::size_t only = 0)
      : inner_(inner), trace_(traceDescriptor), only_(only) {}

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
  IoCode opened(const char* operation, std::string_view name, IoCode result,
                FileHandle handle);
  IoCode traced(const char* operation, FileHandle handle, IoCode result,
                std::uint64_t offset = 0, std::uint64_t size = 0,
                std::uint64_t count = 0);
  void emit(const TracedCall& call);

  FileSystem& inner_;
  int trace_;
  std::size_t only_;
  std::size_t number_ = 0;
  std::map<FileHandle, std::string> names_;
};

// Reads back the trace lines that a TracingFileSystem wrote.
std::vector<TracedCall> parseTrace(const std::string& text);

// A trace line for messages: "readAt TAGS.TAG 64 64 -> 0".
std::string describe(const TracedCall& call);

}  // namespace quipstow::testing
