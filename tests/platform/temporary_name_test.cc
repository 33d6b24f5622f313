#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quipstow {
namespace {

// Runs the loop over a stand-in for the file system that finds the first
// `taken` names taken and answers `code` for the next one.
std::vector<std::string> triedNames(int taken, IoCode code, IoCode& result) {
  std::vector<std::string> names;
  result = createUnderTemporaryName(
      "DIR/", [&](const std::string& path, bool& nameTaken) {
        names.push_back(path);
        nameTaken = static_cast<int>(names.size()) <= taken;
        return nameTaken ? io_code::kAccessDenied : code;
      });
  return names;
}

TEST(TemporaryNameTest, PassesOverTakenNamesToAFreshOne) {
  IoCode result = io_code::kGeneralFailure;
  std::vector<std::string> names = triedNames(2, io_code::kOk, result);
  EXPECT_EQ(result, io_code::kOk);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u)
      << "each try takes a new name";
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with("DIR/.quipstow-")) << name;
  }
}

TEST(TemporaryNameTest, AFailureOtherThanATakenNameEndsTheTries) {
  IoCode result = io_code::kOk;
  EXPECT_EQ(triedNames(0, io_code::kPathNotFound, result).size(), 1u);
  EXPECT_EQ(result, io_code::kPathNotFound);
}

TEST(TemporaryNameTest, GivesUpWhenEveryNameIsTaken) {
  IoCode result = io_code::kOk;
  EXPECT_EQ(triedNames(kMaxTemporaryNameTries, io_code::kOk, result).size(),
            static_cast<std::size_t>(kMaxTemporaryNameTries));
  EXPECT_EQ(result, io_code::kAccessDenied);
}

// The name holds nothing that others could know in advance, such as the
// process id or the time: only the random number, in full.
TEST(TemporaryNameTest, NamesDifferInEveryBitOfTheRandomNumber) {
  const std::string base = temporaryName("", 0);
  EXPECT_TRUE(base.starts_with(".quipstow-")) << base;
  std::set<std::string> names = {base};
  for (int bit = 0; bit < 64; ++bit) {
    names.insert(temporaryName("", std::uint64_t{1} << bit));
  }
  EXPECT_EQ(names.size(), 65u);
  EXPECT_EQ(temporaryName("A:", 7), "A:" + temporaryName("", 7));
}

}  // namespace
}  // namespace quipstow
