/*
 * Finds and runs the outside commands that the end-to-end tests need, and mounts file systems for
 * them. The fixture mounts on "mnt" in the test's directory and moves into it; its two members
 * record what has been set up, and TearDown undoes just that, in reverse order.
 */
#include "e2e/mounted_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quipstow::e2e {

std::string commandPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/usr/bin:/bin" the first colon is at 8, the next start is 9, and the end at 13 sets
  // start to 14, which ends the loop.
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string candidate = directories.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool runCommand(const std::string& command) {
  // A command stopped after 30 seconds makes timeout exit with 124, which counts as failure.
  return std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str()) ==
         0;
}

std::vector<std::string> underStrace(std::vector<std::string> options) {
  std::vector<std::string> words = {commandPath("strace"), "-f", "-qq"};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

bool tracingIsPermitted() {
  return runCommand(commandPath("strace") + " -o /dev/null true");
}

bool isMountPoint(const std::string& path) {
  struct stat mounted;
  struct stat parent;
  // At the root of a mount, ".." leads out to the directory holding it, which is on another
  // device.
  return ::stat(path.c_str(), &mounted) == 0 &&
         ::stat((path + "/..").c_str(), &parent) == 0 &&
         mounted.st_dev != parent.st_dev;
}

std::string attachLoopDevice(const std::string& image) {
  std::string command = "losetup --find --show " + image + " 2>/dev/null";
  FILE* found = ::popen(command.c_str(), "r");
  EXPECT_NE(found, nullptr) << command;
  if (found == nullptr) return "";
  std::string device;
  char line[256] = {};
  if (std::fgets(line, sizeof line, found) != nullptr) device = line;
  ::pclose(found);
  if (!device.empty() && device.back() == '\n') device.pop_back();
  return device;
}

void MountedTest::mountAndEnter(const std::string& mountCommand) {
  ASSERT_EQ(::mkdir("mnt", 0755), 0);
  ASSERT_TRUE(runCommand(mountCommand + " mnt")) << mountCommand;
  // Set before the checks that follow, so that TearDown unmounts even when one of them fails.
  mounted_ = true;
  ASSERT_TRUE(isMountPoint("mnt"));
  ASSERT_EQ(::chdir("mnt"), 0);
}

void MountedTest::mountExfatAndEnter() {
  if (commandPath("mount.exfat-fuse").empty() ||
      commandPath("mkfs.exfat").empty()) {
    GTEST_SKIP() << "exfat-fuse or exfatprogs is not installed";
  }
  ASSERT_TRUE(runCommand("truncate -s 64M disk.img && mkfs.exfat disk.img"));
  loopDevice_ = attachLoopDevice("disk.img");
  // The skip leaves this function alone, so a caller has to test IsSkipped() before it goes on.
  if (loopDevice_.empty()) GTEST_SKIP() << "no loop device can be set up";
  mountAndEnter("mount.exfat-fuse " + loopDevice_);
}

void MountedTest::TearDown() {
  if (mounted_) {
    // A working directory inside the mount would keep it busy, and the loop device can be let go
    // only after the unmount.
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
    EXPECT_TRUE(runCommand("umount mnt"));
  }
  if (!loopDevice_.empty()) {
    EXPECT_TRUE(runCommand("losetup -d " + loopDevice_));
  }
}

}  // namespace quipstow::e2e
