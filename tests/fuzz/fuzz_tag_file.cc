// Any bytes as a tag file: opened, every tag line read, closed, then opened
// once more to append lines, each step compared with the format's model. The
// lines appended are the bytes behind the last whole record (a line of up to
// 63 characters), then every tag line read once more.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/failure.h"
#include "format_model.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "support/in_process_run.h"
#include "tagfile/tag_file.h"

namespace {

using quipstow::Platform;
using quipstow::TagFile;
using quipstow::fuzzing::kRefusedTagFileConsole;
using quipstow::fuzzing::MemoryFileSystem;
namespace model = quipstow::model;
namespace testing = quipstow::testing;

constexpr std::string_view kName = "PX.TAG";
constexpr int kIncompatibleTagFileStatus = 547 % 256;

// Opens the file in `memory` and hands the store to `use`; true when the
// store refused the file, which must then be as the model says.
template <typename Use>
bool openAndUse(MemoryFileSystem& memory, Use use) {
  testing::FaultyFileSystem files(memory);
  testing::InProcessRun run =
      testing::runInProcess(files, [&](Platform& platform) {
        TagFile tags(platform);
        quipstow::IoCode opened = tags.open(quipstow::FileName(kName));
        require(opened != quipstow::kTagFileUnavailable);
        quipstow::checkTagFile(platform, opened);
        use(tags, platform);
        quipstow::checkTagFile(platform, tags.close());
      });
  if (run.console.empty()) {
    require(run.exitStatus == 0);
    return false;
  }
  require(run.exitStatus == kIncompatibleTagFileStatus);
  require(run.console == kRefusedTagFileConsole);
  return true;
}

void readsLikeTheModel(const std::string& bytes) {
  model::TagFileView view = model::viewTagFile(bytes);
  MemoryFileSystem files;
  files.files[std::string(kName)] = bytes;
  bool refused = openAndUse(files, [&](TagFile& tags, Platform& platform) {
    require(tags.currentIndex() == view.advancedIndex);
    require(tags.lastIndex() == view.lastIndex);
    for (std::int32_t i = 1; i <= tags.lastIndex(); ++i) {
      quipstow::TagLineRead line = tags.readTagLine(i);
      quipstow::checkTagFile(platform, line.code);
      require(line.text == view.lines[static_cast<std::size_t>(i - 1)]);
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
  std::size_t whole = after.size() / model::kRecord * model::kRecord;
  std::vector<std::string> appended{after.substr(whole)};
  appended.insert(appended.end(), view.lines.begin(), view.lines.end());
  require(!openAndUse(files, [&](TagFile& tags, Platform& platform) {
    for (const std::string& line : appended) {
      quipstow::checkTagFile(platform, tags.appendTagLine(line));
    }
  }));
  std::string expected =
      model::withCurrentIndex(after.substr(0, whole), again.advancedIndex);
  for (const std::string& line : appended) {
    expected += model::tagRecord(line.substr(0, model::kTagLineLimit));
  }
  require(files.files[std::string(kName)] == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  readsLikeTheModel(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
