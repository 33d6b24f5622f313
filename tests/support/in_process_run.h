#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_file_system.h"

namespace quipstow::testing {

// What the host of a run in the test's process throws where the program
// would end its process.
struct RunEnd {
  unsigned code;
};

// How a run in the test's process ended.
struct InProcessRun {
  int exitStatus = -1;  // the code's low 8 bits, as the process would end
  std::string console;  // every byte written on the console
  // The calls the run made, as FaultyFileSystem logs them.
  std::vector<std::string> calls;
  // The calls and the console lines (without their CR LF) in the order they
  // came.
  std::vector<std::string> transcript;
};

// The host of a run in the test's process: it keeps the console in memory,
// with the calls that came before each line, and throws RunEnd to end the
// run.
class InProcessHost final : public Host {
 public:
  explicit InProcessHost(const FaultyFileSystem& files);

  void writeConsoleLine(std::string_view text) override;
  // Adds the calls made since the last line to the transcript.
  void takeCalls();
  InProcessRun& run() { return run_; }

 protected:
  [[noreturn]] void end(unsigned code) override;

 private:
  const FaultyFileSystem& files_;
  std::size_t takenCalls_;
  InProcessRun run_;
};

// Runs `body` in this process with a Platform on `files`; the run ends with
// status 0 when `body` returns. Once the run has ended, every file it left
// open is closed without its buffers being written out, as the operating
// system closes them at the end of a process.
InProcessRun runInProcess(FaultyFileSystem& files,
                          const std::function<void(Platform&)>& body);
// A whole run of the program with these arguments.
InProcessRun runProgramInProcess(FaultyFileSystem& files,
                                 std::vector<std::string_view> arguments);

}  // namespace quipstow::testing
