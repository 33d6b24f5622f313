// The whole-file helpers of scoped_temp_dir.h that need nothing of the
// platform, shared by the POSIX and the Windows test builds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/scoped_temp_dir.h"

namespace quipstow::testing {

void writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quipstow::testing
