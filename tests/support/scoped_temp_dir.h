#pragma once

#include <string>
#include <string_view>

namespace quipstow::testing {

// A fresh directory that a test works in: the current directory while the
// object lives, removed with everything in it afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole-file helpers for test fixtures; they abort the test on failure.
void writeFileBytes(const std::string& path, std::string_view bytes);
std::string readFileBytes(const std::string& path);
bool pathExists(const std::string& path);
// Clears the owner-write bit, which makes the file read-only for every user.
void makeReadOnly(const std::string& path);

}  // namespace quipstow::testing
