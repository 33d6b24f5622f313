// The Windows version of the temporary directory and file helpers.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_temp_dir.h"

namespace quipstow::testing {
namespace {

constexpr int kMaxDirectoryTries = 1000;

// Only the read-only bit is dropped and the other attributes stay. A failed query returns early,
// since its result has every bit set and isn't a real attribute mask.
void clearReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(),
                     attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::string base = std::filesystem::temp_directory_path().string();
  // Without its last separator, so that the path has no doubled one, which
  // a path in the \\?\ form would keep.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  for (int attempt = 0; attempt < kMaxDirectoryTries && path_.empty();
       ++attempt) {
    std::string candidate = base + "\\quipstow-test-" +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
  }
  if (path_.empty()) std::abort();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  // Leave the directory first, because Windows won't remove one that is a process's current
  // directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Read-only files can't be removed until the attribute is cleared.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    clearReadOnly(it->path().string());
  }
  std::filesystem::remove_all(path_, ignored);
}

bool pathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A failed ASSERT returns from this function only. The test that called it is marked failed but
// runs on.
void makeReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_TRUE(
      SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY))
      << path;
}

}  // namespace quipstow::testing
