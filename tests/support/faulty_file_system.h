#pragma once

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/forwarding_file_system.h"

namespace quipstow::testing {

// How the chosen operation fails.
enum class FaultKind {
  kError,          // fails with the code, doing nothing
  kShortTransfer,  // moves half of the bytes, then fails with the code
};

// The one fault-injecting file system of the tests. It passes every call on
// to another file system, numbers the calls from 1, logs each of them
// ("readAt 0 64", "openExisting PX.TAG"), and makes the chosen calls fail:
// one call, or one and every call after it, as a disk that stays full. It
// can also stop at a chosen call to meet another run. A failing close still
// gives the file up, as every platform's close does.
class FaultyFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // The call numbered `number` fails.
  void failCall(int number, IoCode code, FaultKind kind = FaultKind::kError) {
    fault_ = {number, number, code, kind};
  }
  // The call numbered `number` and every later one fail.
  void failFrom(int number, IoCode code, FaultKind kind = FaultKind::kError) {
    fault_ = {number, INT_MAX, code, kind};
  }
  // Does `meeting` once, right after the first call that `when` picks out
  // by the call and the code it gave.
  void meetAfter(std::function<bool(const FileCall&, IoCode)> when,
                 std::function<void()> meeting) {
    meetWhen_ = std::move(when);
    meeting_ = std::move(meeting);
  }

  int callCount() const { return static_cast<int>(log_.size()); }
  const std::vector<std::string>& log() const { return log_; }
  // How many logged calls are `operation`, with whatever arguments.
  int countOf(const std::string& operation) const;

 protected:
  IoCode intercept(FileCall& call, const Forward& forward) override;

 private:
  struct Fault {
    int first = 0;
    int last = 0;
    IoCode code = io_code::kOk;
    FaultKind kind = FaultKind::kError;
  };

  IoCode failed(const FileCall& call, const Forward& forward) const;

  std::vector<std::string> log_;
  Fault fault_;
  std::function<bool(const FileCall&, IoCode)> meetWhen_;
  std::function<void()> meeting_;
};

// The number FaultyFileSystem gives the `occurrence`-th (from 1) call logged
// as `entry`, or 0 when there is no such call.
int callNumber(const std::vector<std::string>& calls, const std::string& entry,
               int occurrence = 1);
// The number of the last call logged as `entry`, or 0.
int lastCallNumber(const std::vector<std::string>& calls,
                   const std::string& entry);

}  // namespace quipstow::testing
