#include "support/faulty_file_system.h"

namespace quipstow::testing {
namespace {

std::string named(const char* operation, std::string_view name) {
  return std::string(operation) + " " + std::string(name);
}

std::string at(const char* operation, std::uint64_t offset, std::size_t size) {
  return std::string(operation) + " " + std::to_string(offset) + " " +
         std::to_string(size);
}

std::string sized(const char* operation, std::size_t size) {
  return std::string(operation) + " " + std::to_string(size);
}

}  // namespace

int FaultyFileSystem::countOf(const std::string& operation) const {
  int count = 0;
  for (const std::string& entry : log_) {
    if (entry.compare(0, operation.size(), operation) == 0 &&
        (entry.size() == operation.size() || entry[operation.size()] == ' ')) {
      ++count;
    }
  }
  return count;
}

bool FaultyFileSystem::isFailingCall(std::string entry) {
  log_.push_back(std::move(entry));
  return callCount() == failingCall_;
}

IoCode FaultyFileSystem::openExisting(std::string_view name, Access access,
                                      FileHandle& handle) {
  if (isFailingCall(named("openExisting", name))) return failCode_;
  return inner_.openExisting(name, access, handle);
}

IoCode FaultyFileSystem::openForWriting(std::string_view name,
                                        FileHandle& handle) {
  if (isFailingCall(named("openForWriting", name))) return failCode_;
  return inner_.openForWriting(name, handle);
}

IoCode FaultyFileSystem::createUnpublished(std::string_view name,
                                           FileHandle& handle) {
  if (isFailingCall(named("createUnpublished", name))) return failCode_;
  return inner_.createUnpublished(name, handle);
}

IoCode FaultyFileSystem::publish(FileHandle handle, std::string_view name,
                                 bool& nameTaken) {
  if (isFailingCall(named("publish", name))) return failCode_;
  return inner_.publish(handle, name, nameTaken);
}

IoCode FaultyFileSystem::discardUnpublished(FileHandle handle) {
  if (isFailingCall("discardUnpublished")) return failCode_;
  return inner_.discardUnpublished(handle);
}

IoCode FaultyFileSystem::lockExclusive(FileHandle handle) {
  if (isFailingCall("lockExclusive")) return failCode_;
  return inner_.lockExclusive(handle);
}

IoCode FaultyFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  if (isFailingCall("isCharacterDevice")) return failCode_;
  return inner_.isCharacterDevice(handle, isDevice);
}

IoCode FaultyFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  if (isFailingCall("size")) return failCode_;
  return inner_.size(handle, bytes);
}

IoCode FaultyFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                std::span<char> bytes) {
  if (!isFailingCall(at("readAt", offset, bytes.size()))) {
    return inner_.readAt(handle, offset, bytes);
  }
  if (failKind_ == FaultKind::kShortTransfer) {
    inner_.readAt(handle, offset, bytes.first(bytes.size() / 2));
  }
  return failCode_;
}

IoCode FaultyFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                 std::span<const char> bytes) {
  if (!isFailingCall(at("writeAt", offset, bytes.size()))) {
    return inner_.writeAt(handle, offset, bytes);
  }
  if (failKind_ == FaultKind::kShortTransfer) {
    inner_.writeAt(handle, offset, bytes.first(bytes.size() / 2));
  }
  return failCode_;
}

IoCode FaultyFileSystem::read(FileHandle handle, std::span<char> bytes,
                              std::size_t& count) {
  if (!isFailingCall(sized("read", bytes.size()))) {
    return inner_.read(handle, bytes, count);
  }
  if (failKind_ == FaultKind::kShortTransfer) {
    inner_.read(handle, bytes.first(bytes.size() / 2), count);
  }
  return failCode_;
}

IoCode FaultyFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  if (!isFailingCall(sized("write", bytes.size()))) {
    return inner_.write(handle, bytes);
  }
  if (failKind_ == FaultKind::kShortTransfer) {
    inner_.write(handle, bytes.first(bytes.size() / 2));
  }
  return failCode_;
}

IoCode FaultyFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  if (isFailingCall("seek " + std::to_string(offset))) return failCode_;
  return inner_.seek(handle, offset);
}

IoCode FaultyFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  if (isFailingCall("truncate " + std::to_string(length))) return failCode_;
  return inner_.truncate(handle, length);
}

IoCode FaultyFileSystem::close(FileHandle handle) {
  if (isFailingCall("close")) {
    inner_.close(handle);  // a failed close still gives the file up
    return failCode_;
  }
  return inner_.close(handle);
}

bool FaultyFileSystem::sameExistingFile(std::string_view first,
                                        std::string_view second) {
  log_.push_back(named("sameExistingFile", first));
  return inner_.sameExistingFile(first, second);
}

}  // namespace quipstow::testing
