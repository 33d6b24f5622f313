/*
 * Runs a table of argument vectors through programArguments with room for three views, checking
 * both the count it returns and the views it stores.
 */
#include "platform/posix/program_arguments.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quipstow {
namespace {

TEST(ProgramArgumentsTest, AreTheWordsAfterTheNameAsManyAsFit) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;  // without the null pointer that ends it
    // Counts the words that didn't fit too: four words after the name give 4, though only three
    // are kept.
    std::size_t count;
    std::vector<std::string_view> kept;
  };
  const Case cases[] = {
      {"no name at all", {}, 0, {}},
      {"the name alone", {"quipstow"}, 0, {}},
      {"an empty name", {""}, 0, {}},
      {"two words", {"quipstow", "/x", "px.tag"}, 2, {"/x", "px.tag"}},
      {"more than fit", {"quipstow", "a", "b", "c", "d"}, 4, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // A copy, since c is const and argv needs pointers to writable characters; they point into
    // these strings, so words must stay unchanged while argv is used.
    std::vector<std::string> words = c.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::array<std::string_view, 3> room;
    std::size_t count =
        programArguments(static_cast<int>(words.size()), argv.data(), room);
    EXPECT_EQ(count, c.count) << c.what;
    // The count can exceed the room, so the range is capped: min(4, 3) compares three views and
    // never reads past the array.
    EXPECT_EQ(
        std::vector<std::string_view>(
            room.begin(), room.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(count, room.size()))),
        c.kept)
        << c.what;
  }
}

}  // namespace
}  // namespace quipstow
