#include "convert/conversion_steps.h"

#include "convert/failure.h"
#include "tagfile/tag_record.h"

namespace quipstow {

void requireConvertibleInput(Platform& platform, const FileName& inputName,
                             const FileName& outputName) {
  requireInput(platform, inputName);
  requireDistinctFiles(platform, inputName, outputName);
}

// Only a disk file's first record is read: a pipe, a device or a stream
// the program was handed is never opened here, as another may see the open,
// and it is no tag file by its name. Where that record can't be read, the
// run goes on as before, and its own steps on the text meet the fault.
void refuseTagFileAsText(Platform& platform, const FileName& textName) {
  FileSystem& files = platform.fileSystem;
  OpenedFile opened = files.openExisting(textName, Access::kReadDiskFile);
  if (opened.code != io_code::kOk) return;
  FileHandle file = opened.handle;
  TagRecord first{};
  bool isTagFile =
      files.readAt(file, 0, first) == io_code::kOk && isTagHeader(first);
  files.close(file);
  if (isTagFile) failTagFileAsText(platform, textName);
}

}  // namespace quipstow
