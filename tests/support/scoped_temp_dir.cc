/*
 * Gives a test a fresh directory as its current one, and on destruction goes back and removes it
 * with all it holds. The current directory belongs to the whole process, so nested objects must
 * end in reverse order. Two helpers check for and write-protect files.
 */
#include "support/scoped_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quipstow::testing {

ScopedTempDir::ScopedTempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quipstow-test-XXXXXX")
          .string();
  // mkdtemp writes the name it chose over the pattern, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) std::abort();
  path_ = name.data();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Read-only files and directories must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // A directory gets its rights before the iterator steps into it, so its contents can be
    // reached too.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool pathExists(const std::string& path) {
  struct stat info;
  // lstat doesn't follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void makeReadOnly(const std::string& path) {
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Only write bits go: 0755 becomes 0555.
  ASSERT_EQ(
      ::chmod(path.c_str(),
              info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)),
      0);
}

}  // namespace quipstow::testing
