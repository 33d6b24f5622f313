// The program among the things users have beside it: block and character
// devices, FIFOs and sockets where a tag file or a text is named, overlay
// mounts and file watchers, other programs that write or read the same text.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/mounted_test.h"
#include "support/descriptors.h"
#include "support/lock_wait.h"

namespace quipstow::e2e {
namespace {

using testing::awaitWaitingForLock;
using testing::boundSocket;
using testing::readFileBytes;
using testing::StartedProgram;
using testing::writeFileBytes;

const std::vector<std::string> kThreeLines = {"A", "BB", "CCC"};
constexpr const char* kIncompatible =
    "Incompatible tag file.\r\nError 547 halting!\r\n";

// Watches a file for the events that `mask` names, for as long as it lives.
class FileWatch {
 public:
  FileWatch(const std::string& path, std::uint32_t mask)
      : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(watch_, path.c_str(), mask), 0) << path;
  }
  ~FileWatch() { ::close(watch_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The events seen so far, by their masks.
  std::vector<std::uint32_t> events() {
    std::vector<std::uint32_t> masks;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = ::read(watch_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        masks.push_back(event->mask);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return masks;
  }

 private:
  int watch_;
};

class RealEnvironmentTest : public MountedTest {};

// A device or a pipe holds no tag records: it is refused before anything is
// written to it, and it is not even opened. Both modes, every kind.
TEST_F(RealEnvironmentTest, ADeviceOrPipeAsTheTagFileIsRefusedUntouched) {
  writeFileBytes("three.txt", textLines(kThreeLines));
  ASSERT_EQ(::mkfifo("fifo.tag", 0666), 0);
  FileWatch fifoWatch("fifo.tag", IN_OPEN);
  for (const char* name : {"/dev/zero", "/dev/full", "fifo.tag"}) {
    SCOPED_TRACE(name);
    ::unlink("OUT.TXT");
    expectFailure(run({"three.txt", name}), kIncompatible, 35);
    expectFailure(run({"/x", name, "out.txt"}), kIncompatible, 35);
    EXPECT_EQ(readFileBytes("OUT.TXT"), "");
  }
  EXPECT_TRUE(fifoWatch.events().empty()) << "the FIFO was opened";
}

TEST_F(RealEnvironmentTest, ABlockDeviceAsTheTagFileIsRefusedUntouched) {
  SKIP_UNLESS_ROOT();
  std::string backing(64 * 1024, '\0');
  for (std::size_t i = 0; i < backing.size(); ++i) {
    backing[i] = static_cast<char>('a' + i % 26);
  }
  writeFileBytes("disk.img", backing);
  std::string device = attachLoopDevice("disk.img");
  if (device.empty()) GTEST_SKIP() << "no loop device can be set up here";
  writeFileBytes("three.txt", textLines(kThreeLines));
  {
    FileWatch watch(device, IN_OPEN | IN_MODIFY);
    expectFailure(run({"three.txt", device}), kIncompatible, 35);
    expectFailure(run({"/x", device, "out.txt"}), kIncompatible, 35);
    EXPECT_TRUE(watch.events().empty()) << "the device was opened";
  }
  EXPECT_TRUE(runCommand("losetup -d " + device));
  EXPECT_EQ(readFileBytes("disk.img"), backing);
}

// A socket can't be opened at all: as the tag file of an import, the tag
// file can be neither opened nor created; as an input it is missing.
TEST_F(RealEnvironmentTest, ASocketCannotBeOpened) {
  writeFileBytes("three.txt", textLines(kThreeLines));
  int tagSocket = boundSocket("sock.tag");
  int textSocket = boundSocket("sock.txt");
  ASSERT_GE(tagSocket, 0);
  ASSERT_GE(textSocket, 0);
  expectFailure(run({"three.txt", "sock.tag"}), "Error 2 halting!\r\n", 2);
  expectFailure(run({"/x", "sock.tag", "out.txt"}),
                "SOCK.TAG not found.\r\nError 1 halting!\r\n", 1);
  expectFailure(run({"sock.txt", "new.tag"}),
                "SOCK.TXT not found.\r\nError 1 halting!\r\n", 1);
  ::close(tagSocket);
  ::close(textSocket);
  EXPECT_EQ(directoryEntries(),
            (std::set<std::string>{"sock.tag", "sock.txt", "three.txt"}));
}

// An import only reads its text: a file watcher sees it opened and closed
// for reading, never written.
TEST_F(RealEnvironmentTest, AnImportOpensItsTextForReadingAlone) {
  writeFileBytes("tags.txt", textLines(kThreeLines));
  FileWatch watch("tags.txt", IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE |
                                  IN_MODIFY | IN_ATTRIB);
  expectQuietSuccess(run({"tags.txt"}));
  std::vector<std::uint32_t> events = watch.events();
  // Opened twice: first to see that it is no tag file, then to be read.
  EXPECT_EQ(events, (std::vector<std::uint32_t>{IN_OPEN, IN_CLOSE_NOWRITE,
                                                IN_OPEN, IN_CLOSE_NOWRITE}));
  EXPECT_EQ(readFileBytes("PX.TAG"), tagFile(0, kThreeLines));
}

// In a container, the texts of the image are the lower layer of an overlay
// mount: reading one must not copy it up, which would fail on a small upper
// layer and grow it on every import.
TEST_F(RealEnvironmentTest, AnImportFromAnOverlayCopiesNothingUp) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(::mkdir("lower", 0755), 0);
  ASSERT_EQ(::mkdir("small", 0755), 0);
  if (!runCommand("mount -t tmpfs -o size=64k tmpfs small")) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  std::string big;
  for (int line = 0; line < 4000; ++line)
    big += "line " + std::to_string(line) + "\r\n";
  writeFileBytes("lower/BIG.TXT", big);
  bool overlaid =
      ::mkdir("small/upper", 0755) == 0 && ::mkdir("small/work", 0755) == 0 &&
      ::mkdir("mnt", 0755) == 0 &&
      runCommand(
          "mount -t overlay overlay -o lowerdir=lower,upperdir=small/"
          "upper,workdir=small/work mnt");
  if (!overlaid) {
    EXPECT_TRUE(runCommand("umount small"));
    GTEST_SKIP() << "an overlay mount is not permitted here";
  }
  ProgramOutcome outcome = run({"mnt/big.txt", "big.tag"});
  std::set<std::string> upper = directoryEntries("small/upper");
  EXPECT_TRUE(runCommand("umount mnt"));
  EXPECT_TRUE(runCommand("umount small"));
  expectQuietSuccess(outcome);
  EXPECT_TRUE(upper.empty()) << "copied up: " << *upper.begin();
  EXPECT_EQ(storedCurrentIndex(readFileBytes("BIG.TAG")), 0);
}

// On a read-only mount no file can be opened for writing, even by root: the
// probe asks the system, not the mode bits, and the input is missing.
TEST_F(RealEnvironmentTest, AnInputOnAReadOnlyMountIsNotPresent) {
  SKIP_UNLESS_ROOT();
  mountAndEnter("mount -t tmpfs -o size=64k tmpfs");
  writeFileBytes("in.txt", "A\r\n");
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  ASSERT_TRUE(runCommand("mount -o remount,ro ."));
  ProgramOutcome import = run({"in.txt", "../new.tag"});
  ProgramOutcome extraction = run({"/x", "t.tag", "../out.txt"});
  EXPECT_EQ(import.standardError, "IN.TXT not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(import.exitStatus, 1);
  EXPECT_EQ(extraction.standardError,
            "T.TAG not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(extraction.exitStatus, 1);
  EXPECT_EQ(directoryEntries(".."), (std::set<std::string>{"mnt"}));
}

// A logger adds to LOG.TXT while an extraction adds its lines there: every
// line of both arrives whole, the logger's between two extracted lines.
TEST_F(RealEnvironmentTest, AnExtractionKeepsTheLinesOfAConcurrentAppender) {
  constexpr int kLoggedLines = 2000;
  std::vector<std::string> tagLines;
  for (int line = 0; line < 20000; ++line) {
    tagLines.push_back("tag line " + std::to_string(line));
  }
  writeFileBytes("many.tag", tagFile(-1, tagLines));
  writeFileBytes("log.txt", "start\r\n");
  ProgramOptions alongside;
  alongside.whileRunning = [](pid_t) {
    for (int line = 0; line < kLoggedLines; ++line) {
      std::ofstream log("log.txt", std::ios::binary | std::ios::app);
      log << "logged " << line << "\r\n";
    }
  };
  expectQuietSuccess(run({"/x", "many.tag", "log.txt"}, alongside));

  std::multiset<std::string> expected(tagLines.begin(), tagLines.end());
  expected.insert("start");
  for (int line = 0; line < kLoggedLines; ++line) {
    expected.insert("logged " + std::to_string(line));
  }
  std::multiset<std::string> lines;
  std::string log = readFileBytes("log.txt");
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    lines.insert(log.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_TRUE(lines == expected) << "lines were lost, cut or overwritten";
}

// An import waits while another run or program holds the text under an
// exclusive lock, as an extraction does while it writes it, and so never
// takes a line half written.
TEST_F(RealEnvironmentTest, AnImportWaitsForTheWriterOfItsText) {
  // Not handed on to the program, whose copy would hold the lock too.
  int writer =
      ::open("shared.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ASSERT_EQ(::write(writer, "one\r\ntw", 7), 7);
  StartedProgram program({"shared.txt", "s.tag"});
  ASSERT_TRUE(awaitWaitingForLock(program.pid()))
      << "the import did not wait for the lock";
  ASSERT_EQ(::write(writer, "o\r\n", 3), 3);
  ::close(writer);
  expectQuietSuccess(program.wait());
  EXPECT_EQ(readFileBytes("S.TAG"), tagFile(0, {"one", "two"}));
}

TEST_F(RealEnvironmentTest, TheBreakKeyEndsTheWaitForTheWriterOfItsText) {
  int writer = ::open("shared.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  StartedProgram program({"shared.txt", "s.tag"});
  ASSERT_TRUE(awaitWaitingForLock(program.pid()));
  ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
  ProgramOutcome outcome = program.wait();
  ::close(writer);
  expectFailure(outcome, "^C\r\n", 255);
  EXPECT_EQ(directoryEntries(), std::set<std::string>{"shared.txt"});
}

}  // namespace
}  // namespace quipstow::e2e
