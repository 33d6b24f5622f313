// Any bytes as a tag file: opened, every tag line read, closed, then opened
// once more to append a line, each step compared with the format's model.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format_model.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "tagfile/tag_file.h"

namespace {

using quipstow::Platform;
using quipstow::TagFile;
using quipstow::fuzzing::CapturingHost;
using quipstow::fuzzing::MemoryFileSystem;
using quipstow::fuzzing::ProcessEnd;
namespace model = quipstow::model;

constexpr std::string_view kName = "PX.TAG";
constexpr std::string_view kRefused =
    "Incompatible tag file.\r\nError 547 halting!\r\n";
constexpr unsigned kIncompatibleTagFile = 547;
constexpr std::string_view kAppended = "appended";

// Opens the file in `files` and hands the store to `use`; true when the
// store refused the file, which must then be as the model says.
template <typename Use>
bool openAndUse(MemoryFileSystem& files, CapturingHost& host, Use use) {
  Platform platform{files, host};
  TagFile tags(platform);
  tags.assignTagFile(kName);
  std::int16_t current = 0;
  try {
    require(tags.openTagFile(current));
    use(tags, current);
    tags.closeTagFile(current);
  } catch (const ProcessEnd& end) {
    require(end.code == kIncompatibleTagFile);
    require(host.console == kRefused);
    return true;
  }
  require(host.console.empty());
  return false;
}

void readsLikeTheModel(const std::string& bytes) {
  model::TagFileView view = model::viewTagFile(bytes);
  MemoryFileSystem files;
  files.files[std::string(kName)] = bytes;
  CapturingHost host;
  bool refused =
      openAndUse(files, host, [&](TagFile& tags, std::int16_t current) {
        require(current == view.advancedIndex);
        require(tags.lastIndex() == view.lastIndex);
        for (std::int32_t i = 1; i <= tags.lastIndex(); ++i) {
          require(tags.readTagLine(i) ==
                  view.lines[static_cast<std::size_t>(i - 1)]);
        }
      });
  require(refused == view.refused);
  std::string after = files.files[std::string(kName)];
  if (refused) {
    require(after == bytes);  // a refused file stays as it was
    return;
  }
  // Closing changes bytes 7 and 8 of the header and nothing else.
  require(after == model::withCurrentIndex(bytes, view.advancedIndex));

  model::TagFileView again = model::viewTagFile(after);
  CapturingHost appendHost;
  require(!openAndUse(files, appendHost, [&](TagFile& tags, std::int16_t) {
    tags.appendTagLine(kAppended);
  }));
  std::size_t whole = after.size() / model::kRecord * model::kRecord;
  require(files.files[std::string(kName)] ==
          model::withCurrentIndex(after.substr(0, whole), again.advancedIndex) +
              model::tagRecord(kAppended));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  readsLikeTheModel(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
