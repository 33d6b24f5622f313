#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "tagfile/tag_record.h"

namespace quipstow {

// The store through which a run reaches its one tag file. Every failure
// inside it ends the process through failFile; only openTagFile reports a
// file that can be neither opened nor created, by answering false.
class TagFile {
 public:
  explicit TagFile(Platform& platform);

  // Binds the name for the open that follows; touches no file. `inputName`
  // is the run's input, named when the tag file turns out to be a file that
  // the run holds open already.
  void assignTagFile(std::string_view name, std::string_view inputName);
  // Opens the tag file, or creates it with a new header, and gives the
  // advanced current index. The file stays under an exclusive lock until it
  // is closed, so that runs on one tag file take turns and lose no record.
  bool openTagFile(std::int16_t& current);
  // The tag line of record `index`, 1 to lastIndex(); valid to the next call.
  std::string_view readTagLine(std::int32_t index);
  // Appends a tag line of 1 to 55 characters as a new last record, at the
  // file's end whoever wrote there last.
  void appendTagLine(std::string_view text);
  // Writes the header back with `current` and closes the file.
  void closeTagFile(std::int16_t current);

  // Index of the last whole record: the number of tag lines.
  std::int32_t lastIndex() const { return lastIndex_; }

 private:
  std::int16_t advanceCurrentIndex();
  bool createTagFile(std::int16_t& current);
  void refuseAnythingButADiskFile(IoCode openCode);
  IoCode cutToWholeRecords();

  Platform& platform_;
  FileName tagFileName_;
  FileName inputName_;
  FileHandle file_ = kNoFile;
  TagRecord recordBuffer_{};
  TagRecord savedHeader_{};
  std::int32_t lastIndex_ = -1;
  // The file ended in part of a record when it was opened.
  bool tornTail_ = false;
  // The record that the file's position is at, where the last one read ends.
  std::int32_t nextRecord_ = -1;
};

}  // namespace quipstow
