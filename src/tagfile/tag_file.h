#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "tagfile/tag_record.h"

namespace quipstow {

// What the store answers besides io_code::kOk: the code that the run ends
// with. The store ends nothing itself; its caller tells the user.
//
// The tag file can be neither opened nor created.
inline constexpr IoCode kTagFileUnavailable = 2;
// The tag file's name reached a file that the run holds open already (a
// link made since the check of the names, /proc/<pid>/fd/N): the run ends
// as when both names lead to one file.
inline constexpr IoCode kTagFileHeldByRun = io_code::kAccessDenied;
inline constexpr IoCode kGeneralFileError = 101;
inline constexpr IoCode kIncompatibleTagFile = 547;

// The tag line of a record; its text is valid to the store's next call.
struct TagLineRead {
  IoCode code = io_code::kOk;
  std::string_view text;
};

// The store through which a run reaches its one tag file. Each call answers
// kOk or one of the codes above, and once one failed the run goes no
// further with the store.
class TagFile {
 public:
  explicit TagFile(Platform& platform);

  // Opens the tag file `name`, or creates it with a new header, and advances
  // its current index. The file stays under an exclusive lock until it is
  // closed, so that runs on one tag file take turns and lose no record.
  [[nodiscard]] IoCode open(const FileName& name);
  // The current index of this run, which close() stores.
  std::int16_t currentIndex() const { return current_; }
  // The tag line of record `index`, 1 to lastIndex().
  // Inline, as this and appendTagLine come once a record: the fewer calls
  // stand between the run's loop and the system's, the less the return from
  // each system call costs.
  [[nodiscard]] TagLineRead readTagLine(std::int32_t index);
  // Appends a tag line of 1 to 55 characters as a new last record, at the
  // file's end whoever wrote there last.
  [[nodiscard]] IoCode appendTagLine(std::string_view text);
  // Writes the header back with the current index and closes the file.
  [[nodiscard]] IoCode close();

  // Index of the last whole record: the number of tag lines.
  std::int32_t lastIndex() const { return lastIndex_; }

 private:
  IoCode advanceCurrentIndex();
  IoCode createTagFile(const FileName& name);
  IoCode goOnFromOpen(const OpenedFile& opened);
  IoCode cutToWholeRecords();

  Platform& platform_;
  FileHandle file_ = kNoFile;
  TagRecord recordBuffer_{};
  TagRecord savedHeader_{};
  std::int16_t current_ = 0;
  std::int32_t lastIndex_ = -1;
  // The file ended in part of a record when it was opened.
  bool tornTail_ = false;
  // The record that the file's position is at, where the last one read ends.
  std::int32_t nextRecord_ = -1;
};

// The extraction reads the records in their order: after one positioning,
// each is read where the one before it ended.
inline TagLineRead TagFile::readTagLine(std::int32_t index) {
  FileSystem& files = platform_.fileSystem;
  if (index != nextRecord_ &&
      files.seek(file_, recordOffset(index)) != io_code::kOk) {
    return {kIncompatibleTagFile, {}};
  }
  nextRecord_ = index + 1;
  if (files.readNext(file_, recordBuffer_) != io_code::kOk) {
    return {kIncompatibleTagFile, {}};
  }
  return {io_code::kOk, tagLineTextOf(recordBuffer_)};
}

// Each record is added at the file's end as it is at that moment, so that a
// run on another machine sharing the folder, which the lock doesn't hold
// off, loses none of its records to this one's, nor this one's to it.
inline IoCode TagFile::appendTagLine(std::string_view text) {
  if (lastIndex_ >= kMaxTagLines) return kGeneralFileError;
  // The first record goes over the bytes of a torn last record, so that the
  // file ends with it.
  if (tornTail_) {
    tornTail_ = false;
    if (cutToWholeRecords() != io_code::kOk) return kGeneralFileError;
  }
  ++lastIndex_;
  nextRecord_ = -1;
  fillTagLineRecord(recordBuffer_, text);
  if (platform_.fileSystem.write(file_, recordBuffer_) != io_code::kOk) {
    // A write that stopped part of the way, on a full disk, leaves no half
    // record behind: the file keeps its whole records only.
    cutToWholeRecords();
    return kGeneralFileError;
  }
  return io_code::kOk;
}

}  // namespace quipstow
