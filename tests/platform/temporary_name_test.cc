#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quipstow {
namespace {

using TestPath = BoundedText<64>;

// Runs the loop over a stand-in for the file system that finds the first
// `taken` names taken and answers `code` for the next one, with a random
// source that counts.
std::vector<std::string> triedNames(int taken, IoCode code, IoCode& result,
                                    std::string_view prefix = "DIR/") {
  std::vector<std::string> names;
  std::uint64_t counter = 0;
  result = createUnderTemporaryName<TestPath>(
      prefix, [&] { return ++counter; },
      [&](const TestPath& path, bool& nameTaken) {
        names.emplace_back(path.view());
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

// A directory prefix that leaves no room for the name is refused as the
// system refuses a path too long, before any try.
TEST(TemporaryNameTest, APathTooLongIsRefusedWithoutATry) {
  IoCode result = io_code::kOk;
  const std::string prefix(TestPath::kCapacity - kTemporaryNameLength + 1, 'd');
  EXPECT_TRUE(triedNames(0, io_code::kOk, result, prefix).empty());
  EXPECT_EQ(result, io_code::kPathNotFound);
  const std::string fits(TestPath::kCapacity - kTemporaryNameLength, 'd');
  EXPECT_EQ(triedNames(0, io_code::kOk, result, fits).size(), 1u);
}

// The name holds nothing that others could know in advance, such as the
// process id or the time: only the random number, in full.
TEST(TemporaryNameTest, NamesDifferInEveryBitOfTheRandomNumber) {
  const std::string base(temporaryName(0).view());
  EXPECT_EQ(base, ".quipstow-0000000000000000.tmp");
  EXPECT_EQ(base.size(), kTemporaryNameLength);
  std::set<std::string> names = {base};
  for (int bit = 0; bit < 64; ++bit) {
    names.emplace(temporaryName(std::uint64_t{1} << bit).view());
  }
  EXPECT_EQ(names.size(), 65u);
}

}  // namespace
}  // namespace quipstow
