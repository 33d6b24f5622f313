// Names near the path limit: a new tag file is created under a hidden
// temporary name, 30 characters long, beside its final name, and that name
// must be taken wherever the final one fits.

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/extended_path.h"
#include "support/directory_listing.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using tag_bytes::tagFile;
using testing::directoryEntries;
using testing::InProcessRun;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

// The longest path that the narrow calls take: MAX_PATH less its NUL.
constexpr std::size_t kLongestNarrowPath = MAX_PATH - 1;
constexpr std::size_t kFolderNameLength = 50;

std::wstring wide(std::string_view ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// Folders under `base` down to a path of `length` characters, made through
// \\?\, which takes them at any length (CreateDirectoryA stops short of
// MAX_PATH).
std::vector<std::string> makeDeepFolders(const std::string& base,
                                         std::size_t length) {
  std::vector<std::string> folders;
  std::string path = base;
  while (path.size() < length) {
    std::size_t left = length - path.size();
    // The last two folders share what is left, so that none is empty.
    std::size_t name = left > 2 * kFolderNameLength ? kFolderNameLength
                       : left > kFolderNameLength   ? left / 2
                                                    : left - 1;
    path += "\\" + std::string(name, 'd');
    EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(path)).c_str(), nullptr))
        << path.size();
    folders.push_back(path);
  }
  return folders;
}

void removeDeepFolders(const std::vector<std::string>& folders) {
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    RemoveDirectoryW((L"\\\\?\\" + wide(*folder)).c_str());
  }
}

InProcessRun runProgram(std::vector<std::string_view> arguments) {
  testing::NativeFileSystem native;
  testing::FaultyFileSystem files(native);
  return testing::runProgramInProcess(files, std::move(arguments));
}

// The final name fills what the command line and the system let it: a
// whole name, of at most 255 characters, ends in the deep folder; a name from
// the deep folder as the current directory fills the full path up to
// MAX_PATH. The temporary name runs 30 characters past either.
TEST(LongPathTest, ANewTagFileWhoseNameJustFitsIsCreatedAndNothingBeside) {
  struct Case {
    std::size_t folderLength;
    bool fromTheFolder;
  };
  ScopedTempDir dir;
  const std::string text = dir.path() + "\\T.TXT";
  writeFileBytes(text, "tea\r\n");
  for (const Case& c :
       {Case{230, false}, Case{250, false}, Case{230, true}, Case{254, true}}) {
    SCOPED_TRACE(std::to_string(c.folderLength) +
                 (c.fromTheFolder ? " from the folder" : " whole"));
    std::vector<std::string> folders =
        makeDeepFolders(dir.path(), c.folderLength);
    const std::string& folder = folders.back();
    ASSERT_EQ(folder.size(), c.folderLength);
    const std::size_t longest =
        c.fromTheFolder ? kLongestNarrowPath : kMaxFileNameLength;
    const std::string name(longest - c.folderLength - 1, 'N');
    const std::string tagPath = folder + "\\" + name;

    if (c.fromTheFolder) {
      ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    InProcessRun run = runProgram({text, c.fromTheFolder ? name : tagPath});
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));

    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readFileBytes(tagPath), tagFile(0, {"tea"}));
    EXPECT_EQ(directoryEntries(folder), std::set<std::string>{name});
    DeleteFileA(tagPath.c_str());
    removeDeepFolders(folders);
  }
}

TEST(ExtendedPathTest, IsTheFullPathBehindThePrefixOfItsKind) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::wstring path;
  };
  for (const Case& c : {
           Case{"C:\\a\\b\\..\\c/d.tag", L"\\\\?\\C:\\a\\c\\d.tag"},
           Case{"\\\\server\\share\\x.tag",
                L"\\\\?\\UNC\\server\\share\\x.tag"},
           Case{"\\\\?\\C:\\x.tag", L"\\\\?\\C:\\x.tag"},
           Case{"sub\\x.tag", L"\\\\?\\" + wide(dir.path()) + L"\\sub\\x.tag"},
       }) {
    ExtendedPath path;
    ASSERT_EQ(path.assign(hostWindowsCalls(), c.name), io_code::kOk) << c.name;
    EXPECT_EQ(std::wstring(path.c_str()), c.path) << c.name;
  }
  ExtendedPath path;
  EXPECT_EQ(path.assign(hostWindowsCalls(), ""), io_code::kPathNotFound);
  EXPECT_EQ(
      path.assign(hostWindowsCalls(), std::string(kMaxPathNameLength + 1, 'x')),
      io_code::kPathNotFound);
}

}  // namespace
}  // namespace quipstow
