#pragma once

#include <sys/types.h>

#include <string>

#include "support/program_launch.h"

namespace quipstow::testing {

// The user that tests run the program as when it must be another than the
// test's own: nobody, with its own id as group.
constexpr uid_t kOtherUser = 65534;

// Makes a forked child `user` for good: no supplementary groups, and the
// user's id as group and user. Only async-signal-safe calls; false when a
// change failed, which leaves the child to end without its exec.
bool becomeUser(uid_t user);

// A copy of the built program in a directory of its own that another user
// may enter, for the tests that run the program as that user. The build
// tree may lie where only its owner goes (a clone in /root, or in a
// directory made by mktemp -d), and there the other user can't start the
// program. The directory goes with the object.
class ProgramForOtherUser {
 public:
  explicit ProgramForOtherUser(uid_t user = kOtherUser);
  ~ProgramForOtherUser();
  ProgramForOtherUser(const ProgramForOtherUser&) = delete;
  ProgramForOtherUser& operator=(const ProgramForOtherUser&) = delete;

  // Why the user can't start the copy and work in `directory` here, which a
  // test skips with; empty when it can. Asks the kernel, as the user.
  std::string whyNot(const std::string& directory) const;

  uid_t user() const { return user_; }
  // Options that start the copy as the user.
  ProgramOptions options() const;
  // The copy for shell scripts: itself, or behind a program prefix a script
  // beside it that runs it there.
  const std::string& pathForShell() const { return pathForShell_; }

 private:
  uid_t user_;
  std::string directory_;
  std::string program_;
  std::string pathForShell_;
  std::string failure_;  // why the copy could not be made
};

}  // namespace quipstow::testing
