// Two machines that share a folder, stood in for by two mounts of one
// folder: sshfs mounts from an OpenSSH server that the test starts on the
// loopback address alone, and bindfs mounts. A file lock holds only within
// one mount, so two imports at once through two mounts don't take turns;
// every record must still land after whatever is there, and none over
// another's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mounted_test.h"

extern char** environ;

namespace quipstow::e2e {
namespace {

using testing::readFileBytes;
using testing::StartedProgram;
using testing::writeFileBytes;

constexpr std::size_t kRecord = 64;
constexpr std::size_t kMaxLength = 55;
constexpr int kLinesPerRun = 300;
constexpr int kRounds = 3;
const std::vector<std::string> kFirstLines = {"first one", "first two"};
// How long the server may take to listen, and a mount to go away.
constexpr auto kStartBound = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::vector<std::string> linesOfRun(char run) {
  std::vector<std::string> lines;
  for (int i = 0; i < kLinesPerRun; ++i) {
    lines.push_back(std::string(1, run) + " line " + std::to_string(i));
  }
  return lines;
}

std::string textOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The tag lines of a tag file whose every record is whole: a length of 1 to
// 55, its characters, zeros to the record's end.
std::vector<std::string> wholeRecordsOf(const std::string& bytes) {
  std::vector<std::string> lines;
  EXPECT_EQ(bytes.size() % kRecord, 0u) << "the file ends in a torn record";
  for (std::size_t at = kRecord; at + kRecord <= bytes.size(); at += kRecord) {
    std::size_t length = static_cast<unsigned char>(bytes[at]);
    std::string padding = bytes.substr(at + 1 + length, kRecord - 1 - length);
    if (length == 0 || length > kMaxLength ||
        padding != std::string(padding.size(), '\0')) {
      ADD_FAILURE() << "record " << at / kRecord << " is not whole";
      continue;
    }
    lines.push_back(bytes.substr(at + 1, length));
  }
  return lines;
}

std::vector<std::string> linesStartingWith(
    const std::vector<std::string>& lines, char run) {
  std::vector<std::string> picked;
  for (const std::string& line : lines) {
    if (line.front() == run) picked.push_back(line);
  }
  return picked;
}

class SharedFolderTest : public ProgramTest {
 protected:
  // Imports into a new tag file through `firstMount`, then imports two
  // texts into it at once, one through each mount, some rounds over: the
  // file in `folder` must end with every line of both, each run's in its
  // order, in whole records, and the header of a run.
  void expectTwoImportsAtOnceLoseNothing(const std::string& firstMount,
                                         const std::string& secondMount,
                                         const std::string& folder) {
    const std::vector<std::string> aLines = linesOfRun('A');
    const std::vector<std::string> bLines = linesOfRun('B');
    writeFileBytes(folder + "/a.txt", textOf(aLines));
    writeFileBytes(folder + "/b.txt", textOf(bLines));
    writeFileBytes(folder + "/first.txt", textOf(kFirstLines));
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      // A name of its own each round, which no mount has seen before.
      const std::string name = "R" + std::to_string(round) + ".TAG";
      ProgramOptions first;
      first.directory = firstMount;
      expectQuietSuccess(runProgram({"first.txt", name}, first));
      ProgramOptions second;
      second.directory = secondMount;
      StartedProgram a({"a.txt", name}, first);
      StartedProgram b({"b.txt", name}, second);
      expectQuietSuccess(a.wait());
      expectQuietSuccess(b.wait());

      std::string bytes = readFileBytes(folder + "/" + name);
      ASSERT_GE(bytes.size(), kRecord);
      EXPECT_EQ(bytes.substr(0, 7), tagHeader(0).substr(0, 7));
      // Both runs may have read the header before either wrote it back.
      std::int16_t stored = storedCurrentIndex(bytes);
      EXPECT_TRUE(stored == 1 || stored == 2) << stored;
      EXPECT_EQ(bytes.size(), kRecord * (1 + kFirstLines.size() +
                                         aLines.size() + bLines.size()))
          << "lines were lost";
      std::vector<std::string> lines = wholeRecordsOf(bytes);
      ASSERT_GE(lines.size(), kFirstLines.size());
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
                kFirstLines);
      EXPECT_EQ(linesStartingWith(lines, 'A'), aLines);
      EXPECT_EQ(linesStartingWith(lines, 'B'), bLines);
    }
  }

  // Unmounts what mount() mounted, in the test's directory.
  void TearDown() override {
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
    for (const std::string& mount : mounts_) {
      EXPECT_TRUE(runCommand("umount " + mount)) << mount;
    }
  }

  void mount(const std::string& command, const std::string& mountPoint) {
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    ASSERT_TRUE(runCommand(command + " " + mountPoint)) << command;
    mounts_.push_back(mountPoint);
    ASSERT_TRUE(isMountPoint(mountPoint));
  }

 private:
  std::vector<std::string> mounts_;
};

#define SKIP_UNLESS_FUSE_MOUNTS()                                         \
  SKIP_UNLESS_ROOT();                                                     \
  if (!std::filesystem::exists("/dev/fuse")) {                            \
    GTEST_SKIP() << "no FUSE device: FUSE mounts are not permitted here"; \
  }

// A port on the loopback address that nothing listens on just now.
int freeLoopbackPort() {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) ==
          0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

bool acceptsConnections(int port) {
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address),
                             sizeof address) == 0;
  ::close(client);
  return connected;
}

// The folder "share", mounted twice through sshfs from an OpenSSH server
// of the test's own, with its own host key and the one key it lets in.
class SshfsTest : public SharedFolderTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_FUSE_MOUNTS();
    std::string sshd = commandPath("sshd");
    if (sshd.empty() && ::access("/usr/sbin/sshd", X_OK) == 0) {
      sshd = "/usr/sbin/sshd";
    }
    if (sshd.empty() || commandPath("ssh-keygen").empty()) {
      GTEST_SKIP() << "the OpenSSH server (openssh-server) is not installed";
    }
    if (commandPath("sshfs").empty()) {
      GTEST_SKIP() << "sshfs is not installed";
    }
    const std::string here = directory_.path();
    ASSERT_EQ(::mkdir("share", 0755), 0);
    ASSERT_EQ(::mkdir("keys", 0700), 0);
    for (const char* key : {"keys/host", "keys/client"}) {
      ASSERT_TRUE(
          runCommand(std::string("ssh-keygen -q -t ed25519 -N '' -f ") + key));
    }
    writeFileBytes("keys/authorized", readFileBytes("keys/client.pub"));
    int port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    writeFileBytes("keys/sshd_config",
                   "ListenAddress 127.0.0.1\nPort " + std::to_string(port) +
                       "\nHostKey " + here + "/keys/host\n" +
                       "AuthorizedKeysFile " + here + "/keys/authorized\n" +
                       "PasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\n"
                       "PermitRootLogin prohibit-password\n"
                       "StrictModes no\nUsePAM no\nPidFile none\n"
                       "Subsystem sftp internal-sftp\n");
    // The server as root wants the directory that it takes away its
    // privileges in, which a system that never started it lacks; it stays,
    // as the system's own start of the server would leave it.
    ::mkdir("/run/sshd", 0755);
    startServer(sshd, here + "/keys/sshd_config", here + "/keys/log");
    auto deadline = testing::Clock::now() + kStartBound;
    while (!acceptsConnections(port) && testing::Clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
    }
    ASSERT_TRUE(acceptsConnections(port)) << readFileBytes(here + "/keys/log");
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::string command =
        "sshfs -o port=" + std::to_string(port) + ",IdentityFile=" + here +
        "/keys/client,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
        "BatchMode=yes " +
        user->pw_name + "@127.0.0.1:" + here + "/share";
    mount(command, "m1");
    mount(command, "m2");
  }

  void TearDown() override {
    SharedFolderTest::TearDown();
    stopServer();
  }

 private:
  void startServer(const std::string& sshd, const std::string& config,
                   const std::string& log) {
    std::vector<std::string> words = {sshd, "-D", "-f", config, "-E", log};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&server_, sshd.c_str(), nullptr, nullptr,
                            argv.data(), environ),
              0);
  }

  // The server ends on SIGTERM; one that doesn't within the bound is killed.
  void stopServer() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    auto deadline = testing::Clock::now() + kStartBound;
    int status = 0;
    while (::waitpid(server_, &status, WNOHANG) == 0) {
      if (testing::Clock::now() >= deadline) {
        ADD_FAILURE() << "the SSH server did not end on SIGTERM";
        ::kill(server_, SIGKILL);
        ::waitpid(server_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    server_ = 0;
  }

  pid_t server_ = 0;
};

TEST_F(SshfsTest, TwoImportsAtOnceThroughTwoMountsLoseNoLine) {
  expectTwoImportsAtOnceLoseNothing("m1", "m2", "share");
}

struct BindfsCase {
  const char* name;
  const char* secondMount;  // a mount of "under", or the folder itself
};

class BindfsSharedTest : public SharedFolderTest,
                         public ::testing::WithParamInterface<BindfsCase> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_FUSE_MOUNTS();
    if (commandPath("bindfs").empty()) {
      GTEST_SKIP() << "bindfs is not installed";
    }
    ASSERT_EQ(::mkdir("under", 0755), 0);
    mount("bindfs under", "m1");
    if (std::string(GetParam().secondMount) == "m2") {
      mount("bindfs under", "m2");
    }
  }
};

TEST_P(BindfsSharedTest, TwoImportsAtOnceLoseNoLine) {
  expectTwoImportsAtOnceLoseNothing("m1", GetParam().secondMount, "under");
}

INSTANTIATE_TEST_SUITE_P(Mounts, BindfsSharedTest,
                         ::testing::Values(BindfsCase{"TwoMounts", "m2"},
                                           BindfsCase{"AMountAndTheFolder",
                                                      "under"}),
                         CaseName());

}  // namespace
}  // namespace quipstow::e2e
