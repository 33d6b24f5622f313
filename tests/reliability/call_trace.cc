/*
 * Wraps a file system so that each call goes to the inner one first and is then written to a
 * descriptor as one text line. Calls that open or create a file pass through opened(), which
 * remembers the name under the handle; calls on a handle pass through traced(), which looks that
 * name up. Both hand the inner result back unchanged and leave numbering, filtering and writing to
 * emit(). parseTrace() turns such lines back into records.
 */
#include "call_trace.h"

#include <unistd.h>

#include <sstream>

namespace quipstow::testing {

IoCode TracingFileSystem::opened(const char* operation, std::string_view name,
                                 IoCode result, FileHandle handle) {
  // Only a successful open has a handle worth remembering. A handle value used again takes the new
  // name.
  if (result == io_code::kOk) names_[handle] = std::string(name);
  TracedCall call;
  call.operation = operation;
  call.file = std::string(name);
  call.result = result;
  emit(call);
  return result;
}

IoCode TracingFileSystem::traced(const char* operation, FileHandle handle,
                                 IoCode result, std::uint64_t offset,
                                 std::uint64_t size, std::uint64_t count) {
  TracedCall call;
  call.operation = operation;
  auto entry = names_.find(handle);
  // The placeholder keeps the column filled, since parseTrace() splits the line at white space and
  // an empty name would shift the fields after it.
  call.file = entry == names_.end() ? "?" : entry->second;
  call.offset = offset;
  call.size = size;
  call.count = count;
  call.result = result;
  emit(call);
  return result;
}

// One write(2) per line, so the line is out even if the run ends next.
void TracingFileSystem::emit(const TracedCall& call) {
  // Counted before the filter, so skipped calls use up numbers too: with only_ at 3, two calls
  // pass silently and the third is written.
  ++number_;
  if (only_ != 0 && number_ != only_) return;
  std::ostringstream line;
  line << call.operation << ' ' << call.file << ' ' << call.offset << ' '
       << call.size << ' ' << call.count << ' ' << call.result << '\n';
  std::string text = line.str();
  std::string_view rest = text;
  // write(2) may take only part of the line, so the loop goes on with the rest. An error drops
  // what is left of the line and does not change the result of the traced call.
  while (!rest.empty()) {
    ssize_t put = ::write(trace_, rest.data(), rest.size());
    if (put <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

IoCode TracingFileSystem::openExisting(std::string_view name, Access access,
                                       FileHandle& handle) {
  IoCode result = inner_.openExisting(name, access, handle);
  return opened(
      access == Access::kReadOnly ? "openExisting/r" : "openExisting/rw", name,
      result, handle);
}

IoCode TracingFileSystem::openForWriting(std::string_view name,
                                         FileHandle& handle) {
  IoCode result = inner_.openForWriting(name, handle);
  return opened("openForWriting", name, result, handle);
}

IoCode TracingFileSystem::createUnpublished(std::string_view name,
                                            FileHandle& handle) {
  IoCode result = inner_.createUnpublished(name, handle);
  return opened("createUnpublished", name, result, handle);
}

IoCode TracingFileSystem::publish(FileHandle handle, std::string_view name,
                                  bool& nameTaken) {
  // The line shows the name given to createUnpublished(), not the one published here, and names_
  // keeps that earlier name for later calls on the handle.
  IoCode result = inner_.publish(handle, name, nameTaken);
  return traced("publish", handle, result);
}

IoCode TracingFileSystem::discardUnpublished(FileHandle handle) {
  IoCode result = inner_.discardUnpublished(handle);
  // Traced before the erase, because traced() still needs the name. The entry goes even when the
  // call failed, so a later call on this handle shows "?".
  traced("discardUnpublished", handle, result);
  names_.erase(handle);
  return result;
}

IoCode TracingFileSystem::lockExclusive(FileHandle handle) {
  return traced("lockExclusive", handle, inner_.lockExclusive(handle));
}

IoCode TracingFileSystem::isCharacterDevice(FileHandle handle, bool& isDevice) {
  return traced("isCharacterDevice", handle,
                inner_.isCharacterDevice(handle, isDevice));
}

IoCode TracingFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  // A statement of its own: bytes is passed on by value, and within one argument list it could be
  // read before the inner call has set it.
  IoCode result = inner_.size(handle, bytes);
  return traced("size", handle, result, 0, bytes);
}

IoCode TracingFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                 std::span<char> bytes) {
  return traced("readAt", handle, inner_.readAt(handle, offset, bytes), offset,
                bytes.size());
}

IoCode TracingFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                  std::span<const char> bytes) {
  return traced("writeAt", handle, inner_.writeAt(handle, offset, bytes),
                offset, bytes.size());
}

IoCode TracingFileSystem::read(FileHandle handle, std::span<char> bytes,
                               std::size_t& count) {
  // Gives the trace a defined count of 0 if the inner call fails without setting it.
  count = 0;
  IoCode result = inner_.read(handle, bytes, count);
  return traced("read", handle, result, 0, bytes.size(), count);
}

IoCode TracingFileSystem::write(FileHandle handle,
                                std::span<const char> bytes) {
  return traced("write", handle, inner_.write(handle, bytes), 0, bytes.size());
}

IoCode TracingFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  return traced("seek", handle, inner_.seek(handle, offset), offset);
}

IoCode TracingFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  // The new length is traced in the offset column, as the target of seek() is; size stays 0.
  return traced("truncate", handle, inner_.truncate(handle, length), length);
}

IoCode TracingFileSystem::close(FileHandle handle) {
  IoCode result = inner_.close(handle);
  traced("close", handle, result);
  names_.erase(handle);
  return result;
}

bool TracingFileSystem::sameExistingFile(std::string_view first,
                                         std::string_view second) {
  bool same = inner_.sameExistingFile(first, second);
  TracedCall call;
  call.operation = "sameExistingFile";
  // Only the first name is recorded. The answer is not, and the result column keeps its default
  // kOk, but the call still takes a number.
  call.file = std::string(first);
  emit(call);
  return same;
}

std::vector<TracedCall> parseTrace(const std::string& text) {
  std::vector<TracedCall> calls;
  std::istringstream lines(text);
  TracedCall call;
  // Each pass overwrites all six fields, so one record can serve every line. Reading ends at the
  // first record that lacks a field or has a malformed number, and the records before it are kept.
  while (lines >> call.operation >> call.file >> call.offset >> call.size >>
         call.count >> call.result) {
    calls.push_back(call);
  }
  return calls;
}

std::string describe(const TracedCall& call) {
  std::ostringstream text;
  // Leaves out count, so a read() that gave fewer bytes than asked looks the same here as a full
  // one.
  text << call.operation << ' ' << call.file << ' ' << call.offset << ' '
       << call.size << " -> " << call.result;
  return text.str();
}

}  // namespace quipstow::testing
