#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/child_run.h"

namespace quipstow::testing {

// A forked child that runs `body` with a Platform on `fileSystem`, its
// console captured, while the test goes on; the child ends with status 0
// when `body` returns. Several of them run the store at once. A child that
// is still running after a minute is ended by SIGALRM, so a handshake that
// never comes fails the test instead of hanging it.
class ConcurrentChild {
 public:
  ConcurrentChild(FileSystem& fileSystem,
                  const std::function<void(Platform&)>& body);
  ~ConcurrentChild();
  ConcurrentChild(const ConcurrentChild&) = delete;
  ConcurrentChild& operator=(const ConcurrentChild&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the console until it holds `text`; false when the child ended
  // without writing it.
  bool awaitConsole(std::string_view text);
  // Reads the console to its end and waits for the child to end.
  ChildOutcome wait();

 private:
  bool readSome();

  pid_t pid_ = -1;
  int consolePipe_ = -1;
  std::string console_;
};

// A one-way pipe for handshakes between processes.
class PipeHandshake {
 public:
  PipeHandshake();
  ~PipeHandshake();
  PipeHandshake(const PipeHandshake&) = delete;
  PipeHandshake& operator=(const PipeHandshake&) = delete;

  void send();
  // Waits for one send().
  void receive();

 private:
  int ends_[2];
};

}  // namespace quipstow::testing
