/*
 * Lets tests run the program as another user, from a copy that this user can reach. The
 * constructor makes the copy and keeps the reason when it fails instead of throwing. whyNot
 * reports that reason, or else tries the access in a child that has become the user, so a test
 * asks it before it starts anything with options.
 */
#include "support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quipstow::testing {
namespace {

// How the probe run as the other user ends.
enum Probe : int {
  // These values are exit statuses, and they keep clear of 127, with which CapturedChild ends a
  // child that couldn't start.
  kMayRun = 0,
  kNoUser = 1,
  kNoDirectory = 2,
  kNoProgram = 3,
};

}  // namespace

bool becomeUser(uid_t user) {
  // The groups go first: once setuid has given up root, the process may no longer change them.
  return ::setgroups(0, nullptr) == 0 &&
         ::setgid(static_cast<gid_t>(user)) == 0 && ::setuid(user) == 0;
}

ProgramForOtherUser::ProgramForOtherUser(uid_t user) : user_(user) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quipstow-program-XXXXXX")
          .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no directory for a copy of the program: " +
               std::string(std::strerror(errno));
    return;
  }
  // Set only once the directory exists, so that after an earlier failure the destructor has
  // nothing to remove.
  directory_ = pattern;
  program_ = directory_ + "/quipstow";
  std::error_code error;
  std::filesystem::copy_file(testedProgram(), program_, error);
  // mkdtemp makes a directory that only its owner may enter, so it must be opened to others as
  // well as the copy.
  if (error || ::chmod(program_.c_str(), 0755) != 0 ||
      ::chmod(directory_.c_str(), 0755) != 0) {
    failure_ = "no copy of the program in " + directory_ + ": " +
               (error ? error.message() : std::strerror(errno));
    return;
  }
  pathForShell_ = program_;
  if (programRunsBehindPrefix()) {
    pathForShell_ = directory_ + "/quipstow-behind-prefix";
    writeScriptBehindPrefix(pathForShell_, program_);
  }
}

ProgramForOtherUser::~ProgramForOtherUser() {
  if (directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string ProgramForOtherUser::whyNot(const std::string& directory) const {
  if (::geteuid() != 0) return "running as another user needs root";
  if (!failure_.empty()) return failure_;
  // Taking on the user can't be undone, so it happens in a child, which passes its answer back as
  // its exit status.
  CapturedChild probe([&] {
    if (!becomeUser(user_)) ::_exit(kNoUser);
    // access checks against the real user id, which setuid as root changes along with the
    // effective one.
    if (::access(directory.c_str(), X_OK) != 0) ::_exit(kNoDirectory);
    ::_exit(::access(program_.c_str(), R_OK | X_OK) == 0 &&
                    ::access(pathForShell_.c_str(), X_OK) == 0
                ? kMayRun
                : kNoProgram);
  });
  const int status = probe.wait().exitStatus;
  const std::string who = "user " + std::to_string(user_);
  switch (status) {
    case kMayRun:
      return "";
    case kNoUser:
      return who + " can't be taken on here";
    case kNoDirectory:
      return who + " can't enter the test's directory " + directory +
             ": the temporary directory (TMPDIR) lies where that user can't go";
    case kNoProgram:
      return who + " can't start the copy of the program in " + directory_ +
             ": the temporary directory (TMPDIR) lies where that user can't go";
    // Reached when the probe ended by a signal (-1) or never got to its checks (127).
    default:
      return "the probe as " + who + " ended with status " +
             std::to_string(status);
  }
}

ProgramOptions ProgramForOtherUser::options() const {
  ProgramOptions options;
  options.program = program_;
  options.user = user_;
  return options;
}

}  // namespace quipstow::testing
