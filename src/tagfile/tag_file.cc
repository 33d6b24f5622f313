#include "tagfile/tag_file.h"

#include <algorithm>
#include <span>

namespace quipstow {
namespace {

// The record count of the largest file whose lastIndex fits 32 bits.
constexpr std::uint64_t kMaxRecordCount = INT32_MAX;

}  // namespace

TagFile::TagFile(Platform& platform) : platform_(platform) {}

IoCode TagFile::open(const FileName& name) {
  OpenedFile opened =
      platform_.fileSystem.openExisting(name, Access::kReadWrite);
  if (opened.code == io_code::kFileNotFound) return createTagFile(name);
  return goOnFromOpen(opened);
}

// Where the open of an existing tag file leads. A device or a pipe holds no
// records to read, and writing the header to one would change what is there.
// A name that reached the run's own text would wait for ever on the text's
// own lock, or write tag records into it.
IoCode TagFile::goOnFromOpen(const OpenedFile& opened) {
  switch (opened.code) {
    case io_code::kOk:
      file_ = opened.handle;
      return advanceCurrentIndex();
    case io_code::kNotDiskFile:
      return kIncompatibleTagFile;
    case io_code::kHeldByRun:
      return kTagFileHeldByRun;
    default:
      return kTagFileUnavailable;
  }
}

// Reads the header and works out the current index of this run: one past the
// stored one, wrapping to 0 past the last tag line, or past the largest index
// that the header can hold in a file of more tag lines than that. The record
// at the new index is read too, to prove that it can be.
IoCode TagFile::advanceCurrentIndex() {
  FileSystem& files = platform_.fileSystem;
  // Held until the file is closed, so that runs on one tag file take turns.
  if (files.lock(file_, LockMode::kExclusive) != io_code::kOk) {
    return kGeneralFileError;
  }
  IoResult<std::uint64_t> size = files.size(file_);
  if (size.code != io_code::kOk) return kIncompatibleTagFile;
  std::uint64_t bytes = size.value;
  std::uint64_t recordCount = std::min(bytes / kRecordSize, kMaxRecordCount);
  lastIndex_ = static_cast<std::int32_t>(recordCount) - 1;
  tornTail_ = bytes % kRecordSize != 0;
  nextRecord_ = -1;
  if (files.readAt(file_, 0, savedHeader_) != io_code::kOk) {
    return kIncompatibleTagFile;
  }
  std::int32_t position = std::int32_t{currentIndexOf(savedHeader_)} + 1;
  if (position > std::min(lastIndex_, kMaxTagLines)) position = 0;
  if (position < 0 || files.readAt(file_, recordOffset(position),
                                   recordBuffer_) != io_code::kOk) {
    return kIncompatibleTagFile;
  }
  current_ = static_cast<std::int16_t>(position);
  return io_code::kOk;
}

// A new tag file is filled with its header before it gets its name, so that
// a run that opens it at the same time never sees it without one. It is then
// closed and opened again by its name, and goes on as any existing file: on
// some file systems what is written through the handle it was created with
// doesn't reach the file under its name.
IoCode TagFile::createTagFile(const FileName& name) {
  FileSystem& files = platform_.fileSystem;
  OpenedFile created = files.createUnpublished(name);
  if (created.code != io_code::kOk) return kTagFileUnavailable;
  file_ = created.handle;
  savedHeader_ = newTagHeader();
  IoCode published = files.writeAt(file_, 0, savedHeader_);
  if (published == io_code::kOk) published = files.publish(file_, name);
  // Closed while still unpublished, the file is removed.
  IoCode closed = files.close(file_);
  // Another run created the tag file first: use the one it made.
  if (published == io_code::kFileExists) {
    return goOnFromOpen(files.openExisting(name, Access::kReadWrite));
  }
  if (published != io_code::kOk || closed != io_code::kOk) {
    return kGeneralFileError;
  }
  OpenedFile reopened = files.openExisting(name, Access::kReadWrite);
  if (reopened.code != io_code::kOk) return kGeneralFileError;
  file_ = reopened.handle;
  return advanceCurrentIndex();
}

// Cuts what follows the file's last whole record, by its size at this
// moment: records that another machine added since the open stay.
IoCode TagFile::cutToWholeRecords() {
  FileSystem& files = platform_.fileSystem;
  IoResult<std::uint64_t> size = files.size(file_);
  std::uint64_t bytes = size.value;
  if (size.code != io_code::kOk || bytes % kRecordSize == 0) return size.code;
  return files.truncate(file_, bytes - bytes % kRecordSize);
}

// The header is written and the file closed even when the caller left a
// failure pending; that failure is reported afterwards. Only a run that goes
// on to its end puts the file on the disk first, records and header in one
// sync; a failing one leaves it as the system keeps it.
IoCode TagFile::close() {
  FileSystem& files = platform_.fileSystem;
  setCurrentIndex(savedHeader_, current_);
  bool written = files.writeAt(file_, 0, savedHeader_) == io_code::kOk;
  bool callerFailed = platform_.pendingIoError.takeIoError() != io_code::kOk;
  bool durable =
      written && !callerFailed && files.makeDurable(file_) == io_code::kOk;
  bool closed = files.close(file_) == io_code::kOk;
  file_ = kNoFile;
  if (!durable || !closed) return kGeneralFileError;
  return io_code::kOk;
}

}  // namespace quipstow
