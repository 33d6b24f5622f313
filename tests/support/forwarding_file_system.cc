/*
 * Turns each file operation into a FileCall and a Forward that wraps the same operation on inner_,
 * and hands both to intercept(), where a derived class decides whether, and with how many bytes,
 * the real call happens. The code that intercept() returns is the one the caller sees, even when
 * the inner call gave another. opened(), onFile() and released() hold the shared steps for opens,
 * calls on a handle and closes. Opens and closes also keep openFiles_ up to date, from which
 * closeLeftOpen() closes what remains. The wrapped lambdas refer to locals and arguments of the
 * calling method, so a Forward must be used before intercept() returns.
 */
#include "support/forwarding_file_system.h"

#include <algorithm>

namespace quipstow::testing {
namespace {

// These words begin the log entries that tests search for, so changing one changes what a search
// by text finds. The switch has no default, which lets a compiler warn about an operation without
// a name.
const char* nameOf(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpenExisting:
      return "openExisting";
    case FileOperation::kOpenForWriting:
      return "openForWriting";
    case FileOperation::kCreateUnpublished:
      return "createUnpublished";
    case FileOperation::kPublish:
      return "publish";
    case FileOperation::kMakeDurable:
      return "makeDurable";
    case FileOperation::kLockExclusive:
      return "lockExclusive";
    case FileOperation::kLockShared:
      return "lockShared";
    case FileOperation::kSize:
      return "size";
    case FileOperation::kReadAt:
      return "readAt";
    case FileOperation::kWriteAt:
      return "writeAt";
    case FileOperation::kReadNext:
      return "readNext";
    case FileOperation::kRead:
      return "read";
    case FileOperation::kWrite:
      return "write";
    case FileOperation::kSeek:
      return "seek";
    case FileOperation::kTruncate:
      return "truncate";
    case FileOperation::kClose:
      return "close";
    case FileOperation::kMayOpenForReadWrite:
      return "mayOpenForReadWrite";
    case FileOperation::kSameExistingFile:
      return "sameExistingFile";
  }
  return "?";
}

// Byte is char for reads and const char for writes. The minimum keeps first() within the span, as
// a larger count would be undefined: a limit of 8 on 3 bytes gives 3.
template <typename Byte>
std::span<Byte> firstOf(std::span<Byte> bytes, std::size_t limit) {
  return bytes.first(std::min(bytes.size(), limit));
}

}  // namespace

// A positioned transfer gives "readAt 0 64", a sequential one "read 64", and a call with neither
// name nor numbers just its word, such as "size". The handle is never part of the text, so equal
// calls on two files give equal entries.
std::string FileCall::entry() const {
  std::string text = nameOf(operation);
  switch (operation) {
    case FileOperation::kReadAt:
    case FileOperation::kWriteAt:
      return text + " " + std::to_string(offset) + " " +
             std::to_string(byteCount);
    case FileOperation::kReadNext:
    case FileOperation::kRead:
    case FileOperation::kWrite:
      return text + " " + std::to_string(byteCount);
    case FileOperation::kSeek:
    case FileOperation::kTruncate:
      return text + " " + std::to_string(offset);
    default:
      return name.empty() ? text : text + " " + std::string(name);
  }
}

// Goes straight to inner_, so these closes are neither logged nor made to fail. Clearing the set
// makes a second call do nothing.
void ForwardingFileSystem::closeLeftOpen() {
  for (FileHandle handle : openFiles_) inner_.close(handle);
  openFiles_.clear();
}

// Without a forward, the result keeps its defaults apart from the code. The handle is put into the
// call during the forward, so that intercept() can already see it there once the open has
// succeeded.
OpenedFile ForwardingFileSystem::opened(
    FileCall& call, const std::function<OpenedFile()>& open) {
  OpenedFile result;
  result.code = intercept(call, Forward([&](std::size_t) {
                            result = open();
                            if (result.code == io_code::kOk) {
                              call.handle = result.handle;
                              openFiles_.insert(result.handle);
                            }
                            return result.code;
                          }));
  // If intercept() reports failure after a real open succeeded, the caller gets no handle, but
  // openFiles_ still has it for closeLeftOpen().
  if (result.code != io_code::kOk) result.handle = kNoFile;
  return result;
}

IoCode ForwardingFileSystem::onFile(
    FileOperation operation, FileHandle handle,
    const std::function<IoCode(std::size_t)>& pass, std::uint64_t offset,
    std::size_t byteCount) {
  FileCall call{.operation = operation,
                .offset = offset,
                .byteCount = byteCount,
                .handle = handle};
  return intercept(call, Forward(pass));
}

// The handle leaves openFiles_ before the release and whatever its code, so closeLeftOpen() won't
// close it a second time. If intercept() never forwards, the handle stays in the set.
IoCode ForwardingFileSystem::released(FileOperation operation,
                                      FileHandle handle,
                                      const std::function<IoCode()>& release) {
  FileCall call{.operation = operation, .handle = handle};
  return intercept(call, Forward([&](std::size_t) {
                     openFiles_.erase(handle);
                     return release();
                   }));
}

// The access asked for reaches inner_ but not the FileCall, so opens of one name log alike for
// every access.
OpenedFile ForwardingFileSystem::openExisting(const FileName& name,
                                              Access access) {
  FileCall call{.operation = FileOperation::kOpenExisting, .name = name};
  return opened(call, [&] { return inner_.openExisting(name, access); });
}

OpenedFile ForwardingFileSystem::openForWriting(const FileName& name) {
  FileCall call{.operation = FileOperation::kOpenForWriting, .name = name};
  return opened(call, [&] { return inner_.openForWriting(name); });
}

OpenedFile ForwardingFileSystem::createUnpublished(const FileName& name) {
  FileCall call{.operation = FileOperation::kCreateUnpublished, .name = name};
  return opened(call, [&] { return inner_.createUnpublished(name); });
}

IoCode ForwardingFileSystem::publish(FileHandle handle, const FileName& name) {
  // Built here because onFile() takes no name, and this call has both a name and a handle.
  FileCall call{
      .operation = FileOperation::kPublish, .name = name, .handle = handle};
  return intercept(
      call, Forward([&](std::size_t) { return inner_.publish(handle, name); }));
}

IoCode ForwardingFileSystem::makeDurable(FileHandle handle) {
  return onFile(FileOperation::kMakeDurable, handle,
                [&](std::size_t) { return inner_.makeDurable(handle); });
}

IoCode ForwardingFileSystem::lock(FileHandle handle, LockMode mode) {
  // The mode becomes part of the operation, since the FileCall has no other place for it.
  FileOperation operation = mode == LockMode::kShared
                                ? FileOperation::kLockShared
                                : FileOperation::kLockExclusive;
  return onFile(operation, handle,
                [&](std::size_t) { return inner_.lock(handle, mode); });
}

IoResult<std::uint64_t> ForwardingFileSystem::size(FileHandle handle) {
  IoResult<std::uint64_t> result;
  // The lambda stores value and code together; the outer assignment then lets the code from
  // intercept() win.
  result.code = onFile(FileOperation::kSize, handle, [&](std::size_t) {
    result = inner_.size(handle);
    return result.code;
  });
  return result;
}

IoCode ForwardingFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                    std::span<char> bytes) {
  // The limit shortens only what inner_ gets. Of 64 bytes at offset 128 with a limit of 32, the
  // first 32 are read at 128, while the entry still says "readAt 128 64".
  return onFile(
      FileOperation::kReadAt, handle,
      [&](std::size_t limit) {
        return inner_.readAt(handle, offset, firstOf(bytes, limit));
      },
      offset, bytes.size());
}

IoCode ForwardingFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                     std::span<const char> bytes) {
  return onFile(
      FileOperation::kWriteAt, handle,
      [&](std::size_t limit) {
        return inner_.writeAt(handle, offset, firstOf(bytes, limit));
      },
      offset, bytes.size());
}

IoCode ForwardingFileSystem::readNext(FileHandle handle,
                                      std::span<char> bytes) {
  // The offset of 0 only fills the parameter: entries of sequential transfers leave it out.
  return onFile(
      FileOperation::kReadNext, handle,
      [&](std::size_t limit) {
        return inner_.readNext(handle, firstOf(bytes, limit));
      },
      0, bytes.size());
}

IoResult<std::size_t> ForwardingFileSystem::read(FileHandle handle,
                                                 std::span<char> bytes) {
  IoResult<std::size_t> result;
  result.code = onFile(
      FileOperation::kRead, handle,
      [&](std::size_t limit) {
        result = inner_.read(handle, firstOf(bytes, limit));
        return result.code;
      },
      0, bytes.size());
  // After a forward cut short, the value still tells how many bytes inner_ read, even though the
  // code is a failure.
  return result;
}

IoCode ForwardingFileSystem::write(FileHandle handle,
                                   std::span<const char> bytes) {
  return onFile(
      FileOperation::kWrite, handle,
      [&](std::size_t limit) {
        return inner_.write(handle, firstOf(bytes, limit));
      },
      0, bytes.size());
}

IoCode ForwardingFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  return onFile(
      FileOperation::kSeek, handle,
      [&](std::size_t) { return inner_.seek(handle, offset); }, offset);
}

IoCode ForwardingFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  // The length travels in the offset field, so cutting a file to 256 bytes logs "truncate 256".
  return onFile(
      FileOperation::kTruncate, handle,
      [&](std::size_t) { return inner_.truncate(handle, length); }, length);
}

IoCode ForwardingFileSystem::close(FileHandle handle) {
  return released(FileOperation::kClose, handle,
                  [&] { return inner_.close(handle); });
}

bool ForwardingFileSystem::mayOpenForReadWrite(const FileName& name) {
  bool accessible = false;
  FileCall call{.operation = FileOperation::kMayOpenForReadWrite, .name = name};
  // A bool has no room for a code, so the forward reports kOk whether the answer is yes or no. Any
  // other code from intercept() turns the answer into false.
  IoCode code = intercept(call, Forward([&](std::size_t) {
                            accessible = inner_.mayOpenForReadWrite(name);
                            return io_code::kOk;
                          }));
  return code == io_code::kOk && accessible;
}

bool ForwardingFileSystem::sameExistingFile(const FileName& first,
                                            const FileName& second) {
  bool same = false;
  // Only the first name is logged; the second goes to inner_ alone.
  FileCall call{.operation = FileOperation::kSameExistingFile, .name = first};
  IoCode code = intercept(call, Forward([&](std::size_t) {
                            same = inner_.sameExistingFile(first, second);
                            return io_code::kOk;
                          }));
  return code == io_code::kOk && same;
}

}  // namespace quipstow::testing
