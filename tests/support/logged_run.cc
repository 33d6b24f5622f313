/*
 * Runs a test body in a forked child and brings its file calls and its console back over one
 * stream of bytes. In the child, each logged call goes out as a marked line ahead of the console
 * line that follows it. The parent then splits the stream into calls, console text and a
 * transcript that keeps their order.
 */
#include "support/logged_run.h"

#include <cstddef>

#include "support/child_run.h"

namespace quipstow::testing {
namespace {

// Marks a console line that carries a logged call, not a message.
constexpr char kCallMark = '\x01';
constexpr std::string_view kLineEnd = "\r\n";

// The console of the child: passes on every logged call that it has not
// passed on yet before each line, and before the process ends.
class CallEchoHost final : public Host {
 public:
  CallEchoHost(Host& console, const FaultyFileSystem& files)
      : console_(console), files_(files) {}

  void writeConsoleLine(std::string_view text) override {
    echoNewCalls();
    console_.writeConsoleLine(text);
  }
  void echoNewCalls() {
    const std::vector<std::string>& log = files_.log();
    // With 3 entries passed on and 5 in the log, this sends entries 3 and 4, and a second call
    // right after it sends nothing.
    for (; echoed_ < log.size(); ++echoed_) {
      console_.writeConsoleLine(std::string(1, kCallMark) + log[echoed_]);
    }
  }

 protected:
  // The log lives in the child's memory, so entries not sent before the process ends would be lost
  // to the parent.
  void end(unsigned code) override {
    echoNewCalls();
    console_.endProcess(code);
  }

 private:
  Host& console_;
  const FaultyFileSystem& files_;
  std::size_t echoed_ = 0;
};

void splitConsole(const std::string& bytes, LoggedRun& run) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find(kLineEnd, start);
    // Bytes after the last line end are kept as console text, with no line end added.
    if (end == std::string::npos) {
      run.console += bytes.substr(start);
      run.transcript.push_back(bytes.substr(start));
      return;
    }
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line[0] == kCallMark) {
      run.calls.push_back(line.substr(1));
      run.transcript.push_back(line.substr(1));
    } else {
      run.console += line;
      run.console += kLineEnd;
      run.transcript.push_back(line);
    }
    start = end + kLineEnd.size();
  }
}

}  // namespace

LoggedRun runLogged(FaultyFileSystem& files,
                    const std::function<void(Platform&)>& body) {
  ChildOutcome outcome = runInChild(files, [&](Platform& platform) {
    CallEchoHost host(platform.host, files);
    Platform logged{files, host};
    body(logged);
    // A body that returns doesn't pass through the host's end, so the calls since its last console
    // line are sent here.
    host.echoNewCalls();
  });
  LoggedRun run;
  run.exitStatus = outcome.exitStatus;
  splitConsole(outcome.console, run);
  return run;
}

int callNumber(const std::vector<std::string>& calls, const std::string& entry,
               int occurrence) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Only matches count down: in {a, b, a}, the second a gives 3.
    if (calls[i] == entry && --occurrence == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace quipstow::testing
