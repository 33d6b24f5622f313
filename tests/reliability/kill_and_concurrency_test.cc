// The built program killed at random moments, and several runs of it on one
// file at once: whatever happens, a tag file stays whole records that open,
// and no line is lost, doubled or broken.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format_model.h"
#include "support/program_launch.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ProgramOptions;
using testing::ProgramOutcome;
using testing::runProgram;
using testing::ScopedTempDir;
using testing::sleepFor;
using testing::StartedProgram;

constexpr int kKills = 20;
constexpr int kLongTextLines = 32767;

std::string numberedLines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += prefix + " " + std::to_string(i) + "\r\n";
  }
  return text;
}

// Reads the tag file through the program itself: an extraction into a
// fresh text file, whose lines must be the tag lines that the bytes hold.
std::vector<std::string> linesThroughTheProgram(const std::string& directory) {
  ::unlink((directory + "/CHECK.TXT").c_str());
  ProgramOutcome run =
      runProgram({"/X", "TAGS.TAG", "CHECK.TXT"}, {.directory = directory});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  std::string text = testing::readFileBytes(directory + "/CHECK.TXT");
  ::unlink((directory + "/CHECK.TXT").c_str());
  return model::textLines(text, model::kTagLineLimit);
}

std::chrono::nanoseconds cleanImportTime(const std::string& directory,
                                         const std::string& text) {
  testing::writeFileBytes(directory + "/LONG.TXT", text);
  ::unlink((directory + "/TAGS.TAG").c_str());
  auto start = std::chrono::steady_clock::now();
  ProgramOutcome run =
      runProgram({"LONG.TXT", "TAGS.TAG"}, {.directory = directory});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  return took;
}

// Kills an import of a long text at random moments, half of them while it
// creates the tag file, half while it appends to one of 5 tag lines.
TEST(KillTest, AKilledImportLeavesAWholeTagFileWithAPrefixOfTheText) {
  ScopedTempDir dir;
  std::string text = numberedLines("line", kLongTextLines);
  std::vector<std::string> textLines = model::importedLines(text);
  std::vector<std::string> oldLines = {"old 1", "old 2", "old 3", "old 4",
                                       "old 5"};
  std::chrono::nanoseconds span = cleanImportTime(dir.path(), text);

  std::random_device entropy;
  unsigned seed = entropy();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, span.count());
  int killedMidway = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    bool existing = kill % 2 == 1;
    std::string where =
        "seed " + std::to_string(seed) + ", kill " + std::to_string(kill);
    ::unlink("TAGS.TAG");
    if (existing)
      testing::writeFileBytes("TAGS.TAG", tag_bytes::tagFile(2, oldLines));

    auto program = std::make_unique<StartedProgram>(
        std::vector<std::string>{"LONG.TXT", "TAGS.TAG"},
        ProgramOptions{.directory = dir.path()});
    sleepFor(std::chrono::nanoseconds(moment(random)));
    ::kill(program->pid(), SIGKILL);
    ProgramOutcome run = program->wait();
    if (run.signal == SIGKILL) ++killedMidway;

    if (!testing::pathExists("TAGS.TAG")) {
      // Killed before the new tag file got its name: nothing to open.
      EXPECT_FALSE(existing) << where;
      continue;
    }
    std::string bytes = testing::readFileBytes("TAGS.TAG");
    ASSERT_EQ(bytes.size() % model::kRecord, 0u)
        << where << ": " << bytes.size() << " bytes";
    model::TagFileView view = model::viewTagFile(bytes);
    ASSERT_FALSE(view.refused) << where;
    std::vector<std::string> expected =
        existing ? oldLines : std::vector<std::string>{};
    std::size_t added = view.lines.size() - expected.size();
    ASSERT_GE(view.lines.size(), expected.size()) << where;
    ASSERT_LE(added, textLines.size()) << where;
    expected.insert(expected.end(), textLines.begin(),
                    textLines.begin() + static_cast<std::ptrdiff_t>(added));
    EXPECT_EQ(view.lines, expected) << where;
    // The header holds the old current index until the run closes the tag
    // file, having appended every line; a kill may still come after that,
    // before the run ends.
    std::int16_t stored = model::storedCurrentIndex(bytes);
    std::int16_t old = existing ? 2 : -1;
    std::int16_t closed = existing ? 3 : 0;
    if (run.exitStatus == 0 || stored == closed) {
      EXPECT_EQ(stored, closed) << where;
      EXPECT_EQ(added, textLines.size()) << where << ": closed unfinished";
    } else {
      EXPECT_EQ(stored, old) << where;
    }
    EXPECT_EQ(linesThroughTheProgram(dir.path()), view.lines) << where;
  }
  std::cout << "[ kills    ] " << killedMidway << " of " << kKills
            << " imports killed before they ended (seed " << seed << ")\n";
  RecordProperty("killed_midway", killedMidway);
  EXPECT_GT(killedMidway, 0) << "no kill came before the import ended";
}

constexpr int kImports = 8;
constexpr int kLinesPerImport = 200;

// Eight imports of 200 distinct lines each into one tag file, which none of
// them finds at first, so all of them race to create it; then the same into
// a tag file that exists.
TEST(ConcurrentRunsTest, EightImportsIntoOneTagFileLoseNoLine) {
  ScopedTempDir dir;
  for (bool existing : {false, true}) {
    ::unlink("TAGS.TAG");
    std::vector<std::string> oldLines;
    if (existing) oldLines = {"kept"};
    if (existing)
      testing::writeFileBytes("TAGS.TAG", tag_bytes::tagFile(0, oldLines));
    std::vector<std::vector<std::string>> runLines;
    for (int r = 0; r < kImports; ++r) {
      std::string text =
          numberedLines("run " + std::to_string(r), kLinesPerImport);
      testing::writeFileBytes("RUN" + std::to_string(r) + ".TXT", text);
      runLines.push_back(model::importedLines(text));
    }
    std::vector<std::unique_ptr<StartedProgram>> programs;
    for (int r = 0; r < kImports; ++r) {
      programs.push_back(std::make_unique<StartedProgram>(
          std::vector<std::string>{"RUN" + std::to_string(r) + ".TXT",
                                   "TAGS.TAG"},
          ProgramOptions{.directory = dir.path()}));
    }
    for (auto& program : programs) {
      ProgramOutcome run = program->wait();
      EXPECT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(run.standardError, "");
    }

    std::string bytes = testing::readFileBytes("TAGS.TAG");
    std::size_t total = oldLines.size() + kImports * kLinesPerImport;
    ASSERT_EQ(bytes.size(), (total + 1) * model::kRecord);
    model::TagFileView view = model::viewTagFile(bytes);
    ASSERT_EQ(view.lines.size(), total);
    if (existing) {
      EXPECT_EQ(view.lines[0], "kept");
    }
    // Every line once, each run's lines in the order of its text.
    std::vector<std::string> sorted = view.lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const auto& lines : runLines) {
      auto next = view.lines.begin();
      for (const std::string& line : lines) {
        next = std::find(next, view.lines.end(), line);
        ASSERT_NE(next, view.lines.end()) << line << " lost or out of order";
      }
    }
    // Each run advanced the stored index once, none overwrote another's.
    std::int16_t first = existing ? 1 : 0;
    EXPECT_EQ(model::storedCurrentIndex(bytes), first + kImports - 1);
    for (std::size_t i = 0; i < view.lines.size(); ++i) {
      EXPECT_EQ(bytes.substr((i + 1) * model::kRecord, model::kRecord),
                model::tagRecord(view.lines[i]));
    }
  }
}

constexpr int kExtractions = 4;

// Four extractions at once onto one existing text file, of more lines than
// one buffer holds, so that each passes its lines on in several writes.
TEST(ConcurrentRunsTest, FourExtractionsOntoOneTextFileInterleaveNothing) {
  ScopedTempDir dir;
  std::vector<std::string> lines =
      model::importedLines(numberedLines("a tag line of some length", 2000));
  testing::writeFileBytes("TAGS.TAG", tag_bytes::tagFile(-1, lines));
  testing::writeFileBytes("OUT.TXT", "HEAD\r\n\x1a");
  std::vector<std::unique_ptr<StartedProgram>> programs;
  for (int r = 0; r < kExtractions; ++r) {
    programs.push_back(std::make_unique<StartedProgram>(
        std::vector<std::string>{"/X", "TAGS.TAG", "OUT.TXT"},
        ProgramOptions{.directory = dir.path()}));
  }
  for (auto& program : programs) {
    ProgramOutcome run = program->wait();
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
  }
  std::string expected = "HEAD\r\n";
  for (int r = 0; r < kExtractions; ++r) expected += model::listing(lines);
  std::string text = testing::readFileBytes("OUT.TXT");
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << "the four listings are not whole";
  EXPECT_EQ(
      testing::readFileBytes("TAGS.TAG"),
      model::withCurrentIndex(tag_bytes::tagFile(-1, lines), kExtractions - 1));
}

}  // namespace
}  // namespace quipstow
