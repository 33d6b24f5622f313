// Bad input of every kind given to the built program: a gigabyte line, random
// bytes as a text and as a tag file, overlong names, directories, FIFOs,
// devices and missing paths. Each run must end as the failure table says,
// in a few MiB of memory whatever the input's size, and leave alone every
// file that the table says is unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format_model.h"
#include "support/program_launch.h"
#include "support/scoped_temp_dir.h"

namespace quipstow {
namespace {

using testing::ProgramOutcome;
using testing::ScopedTempDir;

constexpr long kPeakMemoryLimitKiB = 4 * 1024;
constexpr std::uint64_t kHugeLineBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMaxArgumentLength = 255;

std::string failure(const std::string& message, int code) {
  return message + "Error " + std::to_string(code) + " halting!\r\n";
}

const std::string kIncompatible = failure("Incompatible tag file.\r\n", 547);

// Runs the program in the current directory, measuring its peak memory,
// and checks what holds for every run: it ended by itself, wrote nothing to
// standard output, and stayed under the memory limit.
ProgramOutcome run(const std::vector<std::string>& arguments) {
  ProgramOutcome result = testing::runProgram(
      arguments, {.memoryProbe = QUIPSTOW_PEAK_MEMORY_PROBE});
  EXPECT_EQ(result.signal, 0) << "the program crashed";
  EXPECT_EQ(result.standardOutput, "");
  if (testing::peakMemoryIsMeasured()) {
    EXPECT_GT(result.peakKiB, 0);
    EXPECT_LT(result.peakKiB, kPeakMemoryLimitKiB);
  }
  return result;
}

std::string usageStart() {
  return "QUIPSTOW   utility for Palavex Tag files.\r\n";
}

struct stat statOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// A line of a gigabyte without a CR, as a sparse file, then one more line:
// the long line gives its first 55 characters, the rest is skipped, and the
// next line is read as usual, in the memory of a small text.
TEST(BadInputTest, AGigabyteLineWithoutCrInConstantMemory) {
  ScopedTempDir dir;
  testing::writeFileBytes("SMALL.TXT", "A\r\nNEXT\r\n");
  ProgramOutcome small = run({"SMALL.TXT", "SMALL.TAG"});
  EXPECT_EQ(small.exitStatus, 0);

  std::string start(100, 'A');
  std::string end = "\r\nNEXT\r\n";
  int file = ::open("HUGE.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pwrite(file, start.data(), start.size(), 0),
            static_cast<ssize_t>(start.size()));
  ASSERT_EQ(::pwrite(file, end.data(), end.size(),
                     static_cast<off_t>(kHugeLineBytes - end.size())),
            static_cast<ssize_t>(end.size()));
  ::close(file);
  struct stat before = statOf("HUGE.TXT");

  ProgramOutcome huge = run({"HUGE.TXT", "HUGE.TAG"});
  EXPECT_EQ(huge.exitStatus, 0) << huge.standardError;
  EXPECT_EQ(huge.standardError, "");
  EXPECT_EQ(testing::readFileBytes("HUGE.TAG"),
            tag_bytes::tagFile(0, {std::string(55, 'A'), "NEXT"}));
  struct stat after = statOf("HUGE.TXT");
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  if (!testing::peakMemoryIsMeasured()) {
    GTEST_SKIP() << "the lines are checked, but peak memory is not measured "
                    "under a sanitizer or behind a program prefix";
  }
  std::cout << "[ memory   ] peak of an import of 10 bytes: " << small.peakKiB
            << " KiB, of 1 GiB in one line: " << huge.peakKiB << " KiB\n";
  RecordProperty("peak_kib_small", static_cast<int>(small.peakKiB));
  RecordProperty("peak_kib_huge", static_cast<int>(huge.peakKiB));
}

// Random bytes of every value, with CR, LF and the end-of-file mark among
// them now and then (`markEvery` apart on average, 0 for none).
std::string randomText(std::mt19937& random, std::size_t size,
                       unsigned markEvery) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    auto c = static_cast<char>(byte(random));
    if (c == model::kMark && (markEvery == 0 || random() % markEvery != 0)) {
      c = 'm';
    }
    if (random() % 40 == 0) c = model::kCr;
    if (random() % 60 == 0) c = model::kLf;
    text += c;
  }
  return text;
}

TEST(BadInputTest, RandomBytesAsTheText) {
  ScopedTempDir dir;
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  struct Text {
    const char* what;
    std::string bytes;
  };
  std::vector<Text> texts = {
      {"without a mark", randomText(random, 300000, 0)},
      {"with a mark now and then", randomText(random, 300000, 20000)},
      {"with many marks", randomText(random, 5000, 50)},
      {"of NUL and 255 alone", std::string(5000, '\0') + "\xff\xff\r\n\xff"},
  };
  for (const Text& text : texts) {
    std::string where =
        std::string(text.what) + ", seed " + std::to_string(seed);
    testing::writeFileBytes("RANDOM.TXT", text.bytes);
    ::unlink("RANDOM.TAG");
    ProgramOutcome result = run({"RANDOM.TXT", "RANDOM.TAG"});
    EXPECT_EQ(result.exitStatus, 0) << where << ": " << result.standardError;
    EXPECT_EQ(testing::readFileBytes("RANDOM.TAG"),
              tag_bytes::tagFile(0, model::importedLines(text.bytes)))
        << where;
    EXPECT_EQ(testing::readFileBytes("RANDOM.TXT"), text.bytes) << where;
  }
}

// Random bytes as a tag file, some with a current index that a run can use
// and some with one that makes the file unreadable, some with trailing bytes.
TEST(BadInputTest, RandomBytesAsTheTagFile) {
  ScopedTempDir dir;
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 12; ++i) {
    std::size_t size = 64 * (random() % 40) + (i % 3 == 0 ? random() % 64 : 0);
    std::string bytes;
    for (std::size_t b = 0; b < size; ++b) {
      bytes += static_cast<char>(byte(random));
    }
    if (i % 2 == 0 && size >= 64) {
      bytes[8] = 0;  // a current index of 0 to 255: one that a run can use
    }
    std::string where = "tag file " + std::to_string(i) + " of " +
                        std::to_string(size) + " bytes, seed " +
                        std::to_string(seed);
    model::TagFileView view = model::viewTagFile(bytes);

    testing::writeFileBytes("RANDOM.TAG", bytes);
    ::unlink("OUT.TXT");
    ProgramOutcome extraction = run({"/X", "RANDOM.TAG", "OUT.TXT"});
    if (view.refused) {
      EXPECT_EQ(extraction.standardError, kIncompatible) << where;
      EXPECT_EQ(extraction.exitStatus, 35) << where;
      EXPECT_EQ(testing::readFileBytes("OUT.TXT"), "") << where;
      EXPECT_EQ(testing::readFileBytes("RANDOM.TAG"), bytes) << where;
    } else {
      EXPECT_EQ(extraction.exitStatus, 0) << where << extraction.standardError;
      EXPECT_EQ(testing::readFileBytes("OUT.TXT"), model::listing(view.lines))
          << where;
      EXPECT_EQ(testing::readFileBytes("RANDOM.TAG"),
                model::withCurrentIndex(bytes, view.advancedIndex))
          << where;
    }

    testing::writeFileBytes("RANDOM.TAG", bytes);
    testing::writeFileBytes("ONE.TXT", "one\r\n");
    ProgramOutcome import = run({"ONE.TXT", "RANDOM.TAG"});
    if (view.refused) {
      EXPECT_EQ(import.standardError, kIncompatible) << where;
      EXPECT_EQ(testing::readFileBytes("RANDOM.TAG"), bytes) << where;
    } else {
      std::size_t whole = bytes.size() / 64 * 64;
      EXPECT_EQ(import.exitStatus, 0) << where << import.standardError;
      EXPECT_EQ(
          testing::readFileBytes("RANDOM.TAG"),
          model::withCurrentIndex(bytes.substr(0, whole), view.advancedIndex) +
              model::tagRecord("one"))
          << where;
    }
  }
}

// One outcome of a run on a bad name, as the failure table gives it.
struct NameCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string console;  // a prefix, for the usage screen
  int status;
  bool usage = false;
};

// Names that are too long, that name directories, FIFOs, devices or
// nothing; no file but the ones named may appear or change.
TEST(BadInputTest, BadNamesEndAsTheFailureTableSays) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkdir("SUBDIR", 0755), 0);
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  testing::writeFileBytes("TEXT.TXT", "A\r\n");
  std::string tag = tag_bytes::tagFile(0, {"A", "B"});
  testing::writeFileBytes("TAGS.TAG", tag);
  std::string tooLong(300, 'N');
  std::string longest(kMaxArgumentLength, 'L');
  std::vector<NameCase> cases = {
      {"a name of 300 characters", {tooLong}, usageStart(), 0, true},
      {"an output name of 300 characters",
       {"TEXT.TXT", tooLong},
       usageStart(),
       0,
       true},
      {"a missing input of 255 characters",
       {longest},
       failure(longest + " not found.\r\n", 1),
       1},
      {"a directory as the text",
       {"SUBDIR", "NEW.TAG"},
       failure("SUBDIR not found.\r\n", 1),
       1},
      {"a directory as the tag file",
       {"TEXT.TXT", "SUBDIR"},
       failure("", 2),
       2},
      {"a directory as the tag file to extract",
       {"/X", "SUBDIR", "NEW.TXT"},
       failure("SUBDIR not found.\r\n", 1),
       1},
      {"a directory as the text to write",
       {"/X", "TAGS.TAG", "SUBDIR"},
       failure("", 5),
       5},
      {"a FIFO as the tag file", {"TEXT.TXT", "PIPE"}, kIncompatible, 35},
      {"a FIFO as the tag file to extract",
       {"/X", "PIPE", "NEW.TXT"},
       kIncompatible,
       35},
      {"/dev/null as the tag file",
       {"TEXT.TXT", "/dev/null"},
       kIncompatible,
       35},
      {"/dev/null as the tag file to extract",
       {"/X", "/dev/null", "NEW.TXT"},
       kIncompatible,
       35},
      {"/dev/null as the text to write",
       {"/X", "TAGS.TAG", "/dev/null"},
       "",
       0},
      {"/dev/full as the text to write",
       {"/X", "TAGS.TAG", "/dev/full"},
       failure("", 101),
       101},
      {"a missing text",
       {"NOPE/TEXT.TXT", "NEW.TAG"},
       failure("NOPE/TEXT.TXT not found.\r\n", 1),
       1},
      {"a tag file in a missing directory",
       {"TEXT.TXT", "NOPE/NEW.TAG"},
       failure("", 2),
       2},
      {"a text to write in a missing directory",
       {"/X", "TAGS.TAG", "NOPE/NEW.TXT"},
       failure("", 3),
       3},
  };
  for (const NameCase& c : cases) {
    ProgramOutcome result = run(c.arguments);
    if (c.usage) {
      EXPECT_TRUE(result.standardError.starts_with(c.console))
          << c.what << ": " << result.standardError;
    } else {
      EXPECT_EQ(result.standardError, c.console) << c.what;
    }
    EXPECT_EQ(result.exitStatus, c.status) << c.what;
    EXPECT_EQ(testing::readFileBytes("TEXT.TXT"), "A\r\n") << c.what;
    EXPECT_FALSE(testing::pathExists("NEW.TAG")) << c.what;
    EXPECT_TRUE(S_ISFIFO(statOf("PIPE").st_mode)) << c.what;
    EXPECT_TRUE(S_ISDIR(statOf("SUBDIR").st_mode)) << c.what;
    EXPECT_FALSE(testing::pathExists(tooLong)) << c.what;
    bool extractedOnto =
        c.arguments.size() == 3 && c.arguments[1] == "TAGS.TAG";
    if (extractedOnto && c.status == 0) {
      // Only a run that ended well writes the header back.
      tag = model::withCurrentIndex(tag, model::viewTagFile(tag).advancedIndex);
    }
    EXPECT_EQ(testing::readFileBytes("TAGS.TAG"), tag) << c.what;
    // A refused tag file comes after the text file was created, empty.
    bool createdText = c.arguments.size() == 3 && c.arguments[2] == "NEW.TXT" &&
                       c.status == 35;
    EXPECT_EQ(testing::pathExists("NEW.TXT"), createdText) << c.what;
    if (createdText) {
      EXPECT_EQ(testing::readFileBytes("NEW.TXT"), "") << c.what;
      ::unlink("NEW.TXT");
    }
  }

  // The longest name the command line takes names the tag file in full.
  ProgramOutcome created = run({"TEXT.TXT", longest});
  EXPECT_EQ(created.exitStatus, 0) << created.standardError;
  EXPECT_EQ(testing::readFileBytes(longest), tag_bytes::tagFile(0, {"A"}));
}

// Waits until process `pid` holds `path` open for reading only, as
// /proc tells; false if the process ends first or `deadline` comes.
bool waitUntilOpenForReading(pid_t pid, const std::string& path,
                             testing::Clock::time_point deadline) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  while (testing::Clock::now() < deadline && ::kill(pid, 0) == 0 &&
         testing::readFileBytes(stat).find(") Z") == std::string::npos) {
    for (int fd = 0; fd < 64; ++fd) {
      std::string link = fds + "/" + std::to_string(fd);
      char target[4096];
      ssize_t length = ::readlink(link.c_str(), target, sizeof target);
      if (length <= 0 ||
          std::string(target, static_cast<std::size_t>(length)) != path) {
        continue;
      }
      // The descriptor may be closed again by now: the program opens the
      // text once for reading and writing to see that it may.
      std::ifstream fdinfo("/proc/" + std::to_string(pid) + "/fdinfo/" +
                           std::to_string(fd));
      std::string info(std::istreambuf_iterator<char>(fdinfo), {});
      std::size_t flags = info.find("flags:");
      if (flags == std::string::npos) continue;
      unsigned long mode = std::stoul(info.substr(flags + 6), nullptr, 8);
      if ((mode & O_ACCMODE) == O_RDONLY) return true;
    }
    ::usleep(1000);
  }
  return false;
}

// A FIFO as the text: the import waits for the writer's lines and reads
// them to the writer's end. A FIFO as the text to write: each line reaches
// the reader as it is written, with nothing looked for or cut.
TEST(BadInputTest, FifosAsTextFiles) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkfifo("IN.PIPE", 0644), 0);
  ASSERT_EQ(::mkfifo("OUT.PIPE", 0644), 0);
  {
    // The lines wait in the FIFO, which the test holds open at both ends
    // until the program holds it for reading; then the test's end closes,
    // and the program reads the lines and the end of the text.
    int writer = ::open("IN.PIPE", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::string lines = "A\r\nB\r\n";
    ASSERT_EQ(::write(writer, lines.data(), lines.size()),
              static_cast<ssize_t>(lines.size()));
    testing::StartedProgram import({"IN.PIPE", "FROM.TAG"},
                                   {.directory = dir.path()});
    bool opened = waitUntilOpenForReading(import.pid(), dir.path() + "/IN.PIPE",
                                          import.deadline());
    ::close(writer);
    ASSERT_TRUE(opened);
    ProgramOutcome result = import.wait();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(testing::readFileBytes("FROM.TAG"),
              tag_bytes::tagFile(0, {"A", "B"}));
  }
  {
    testing::writeFileBytes("TAGS.TAG", tag_bytes::tagFile(0, {"X", "Y\x1a"}));
    int reader = ::open("OUT.PIPE", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProgramOutcome result = run({"/X", "TAGS.TAG", "OUT.PIPE"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    char received[64];
    ssize_t got = ::read(reader, received, sizeof received);
    ::close(reader);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(got)),
              "X\r\nY\x1a\r\n");
  }
}

}  // namespace
}  // namespace quipstow
