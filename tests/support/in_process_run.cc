/*
 * Runs a body inside the test's process: the host throws RunEnd where the process would end, and
 * runInProcess() catches it and builds the result. Pending file system calls are taken before each
 * console line, which keeps the transcript in order.
 */
#include "support/in_process_run.h"

#include "app/run.h"

namespace quipstow::testing {
namespace {

constexpr unsigned kExitStatusMask = 0xFF;

}  // namespace

InProcessHost::InProcessHost(const FaultyFileSystem& files)
    : files_(files), takenCalls_(files.log().size()) {}

void InProcessHost::writeConsoleLine(std::string_view text) {
  takeCalls();
  run_.console.append(text);
  run_.console += "\r\n";
  run_.transcript.emplace_back(text);
}

void InProcessHost::takeCalls() {
  const std::vector<std::string>& log = files_.log();
  for (; takenCalls_ < log.size(); ++takenCalls_) {
    run_.transcript.push_back(log[takenCalls_]);
  }
}

void InProcessHost::end(unsigned code) { throw RunEnd{code}; }

InProcessRun runInProcess(FaultyFileSystem& files,
                          const std::function<void(Platform&)>& body) {
  // The log may hold calls of earlier runs; those from this index on belong to this one.
  const auto firstCall = static_cast<std::ptrdiff_t>(files.log().size());
  InProcessHost host(files);
  Platform platform{files, host};
  unsigned code = 0;
  try {
    body(platform);
    host.endProcess(0);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  // Picks up the calls made after the last console line.
  host.takeCalls();
  files.closeLeftOpen();
  InProcessRun run = std::move(host.run());
  // A code of 256 gives status 0, and 257 gives 1.
  run.exitStatus = static_cast<int>(code & kExitStatusMask);
  run.calls.assign(files.log().begin() + firstCall, files.log().end());
  return run;
}

InProcessRun runProgramInProcess(FaultyFileSystem& files,
                                 std::vector<std::string_view> arguments) {
  return runInProcess(
      files, [&](Platform& platform) { runQuipstow(platform, arguments); });
}

}  // namespace quipstow::testing
