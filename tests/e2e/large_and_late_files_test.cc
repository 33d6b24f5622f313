// Files past 4 GiB and dates past 2038: a 32-bit host takes them as a 64-bit
// one does. Lower-case names, so that each run finds its files by reading
// the directory.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "support/sparse_file.h"

namespace quipstow::e2e {
namespace {

using testing::fileSize;
using testing::readFileBytes;
using testing::readFileRange;
using testing::writeFileBytes;
using testing::writeSparseFile;

const std::vector<std::string> kThreeLines = {"A", "BB", "CCC"};
constexpr std::uint64_t kFiveGiB = std::uint64_t{5} << 30;
// 2040-01-01 00:00:00 UTC.
constexpr time_t kIn2040 = 2208988800;

void dateIn2040(const std::string& path) {
  const struct timespec times[2] = {{kIn2040, 0}, {kIn2040, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Only the last bytes are read for the end-of-file mark, so the text costs
// a run no more than a small one, and no disk space.
TEST_F(ProgramTest, ExtractionAppendsToATextPast4GiB) {
  const std::string tail = "X\r\n\x1a";
  writeSparseFile("big.txt", kFiveGiB, {{kFiveGiB - tail.size(), tail}});
  writeFileBytes("px.tag", tagFile(-1, kThreeLines));

  expectQuietSuccess(run({"/x", "px.tag", "BIG.TXT"}));

  const std::string appended = "X\r\n" + textLines(kThreeLines);
  const std::uint64_t markCut = kFiveGiB - 1;
  EXPECT_EQ(fileSize("big.txt"), markCut + textLines(kThreeLines).size());
  EXPECT_EQ(readFileRange("big.txt", kFiveGiB - tail.size(), appended.size()),
            appended);
  EXPECT_EQ(readFileBytes("px.tag"), tagFile(0, kThreeLines));
}

// A restored backup or a wrong clock: every file dated 2040, the text that
// is imported, the tag file that takes its lines and the text that an
// extraction appends to.
TEST_F(ProgramTest, FilesDatedPast2038AreImportedExtractedAndAppendedTo) {
  writeFileBytes("late.txt", "D\r\n");
  writeFileBytes("late.tag", tagFile(-1, kThreeLines));
  writeFileBytes("out.txt", "X\r\n");
  for (const char* path : {"late.txt", "late.tag", "out.txt"}) {
    dateIn2040(path);
  }

  expectQuietSuccess(run({"LATE.TXT", "LATE.TAG"}));
  const std::vector<std::string> fourLines = {"A", "BB", "CCC", "D"};
  EXPECT_EQ(readFileBytes("late.tag"), tagFile(0, fourLines));

  expectQuietSuccess(run({"/x", "LATE.TAG", "OUT.TXT"}));
  EXPECT_EQ(readFileBytes("out.txt"), "X\r\n" + textLines(fourLines));
  EXPECT_EQ(readFileBytes("late.tag"), tagFile(1, fourLines));
}

}  // namespace
}  // namespace quipstow::e2e
