/*
 * Runs a program in a forked child whose output goes into pipes, and turns what it wrote and how
 * it ended into a ProgramOutcome. A command line is put together before the fork, the child
 * adjusts its own directory, input, limits and user, and then it execs. The parent must drain the
 * pipes before it waits for the end, and both steps share one deadline. Two environment variables
 * choose the program and a prefix to run it behind; for shell scripts, the same choice is wrapped
 * in a small script.
 */
#include "support/program_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/other_user.h"

namespace quipstow::testing {
namespace {

// Ends a child that fails before or at its exec. wait() takes this status as a failed start, so a
// program that itself ends with 127 fails the test too.
constexpr int kChildFailed = 127;
constexpr int kReportDescriptor = 3;
constexpr useconds_t kPollMicroseconds = 1000;
constexpr const char* kPrefixVariable = "QUIPSTOW_TEST_PROGRAM_PREFIX";
constexpr const char* kProgramVariable = "QUIPSTOW_TEST_PROGRAM";

// Splits at white space alone, with no quoting: "q -x" gives two words, and a path with a space in
// it can't be given. Unset or blank gives no words, which counts as no prefix.
std::vector<std::string> prefixWords() {
  std::vector<std::string> words;
  const char* prefix = std::getenv(kPrefixVariable);
  if (prefix == nullptr) return words;
  std::istringstream stream(prefix);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// A shell word that stands for `word` itself.
std::string quotedForShell(const std::string& word) {
  // Inside single quotes only the quote itself is special, so it is written by closing, escaping
  // and reopening: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A script in a directory of its own that runs the program behind the
// prefix, readable by every user; removed by the process that wrote it, not
// by the children that it forks.
class PrefixScript {
 public:
  PrefixScript() {
    std::string directory =
        (std::filesystem::temp_directory_path() / "quipstow-prefix-XXXXXX")
            .string();
    // mkdtemp fills in the X's in place and lets only the owner in, hence the chmod after it.
    if (::mkdtemp(directory.data()) == nullptr) std::abort();
    ::chmod(directory.c_str(), 0755);
    directory_ = directory;
    path_ = directory + "/quipstow";
    writeScriptBehindPrefix(path_, testedProgram());
  }
  ~PrefixScript() {
    if (::getpid() != writer_) return;
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  PrefixScript(const PrefixScript&) = delete;
  PrefixScript& operator=(const PrefixScript&) = delete;

  const std::string& path() const { return path_; }

 private:
  pid_t writer_ = ::getpid();
  std::string directory_;
  std::string path_;
};

// Reads the streams to their ends at once, so that none can fill its pipe
// and stall the child, until the deadline; closes them all.
void collect(int (&descriptors)[3], std::string* (&sinks)[3],
             Clock::time_point deadline) {
  struct pollfd streams[3];
  int open = 0;
  for (int i = 0; i < 3; ++i) {
    streams[i] = {descriptors[i], POLLIN, 0};
    if (descriptors[i] >= 0) ++open;
  }
  while (open > 0) {
    // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as time up.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // Nothing ready or a signal: go round again with the time left worked out anew.
    if (::poll(streams, 3, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 3; ++i) {
      // poll skips negative descriptors, so a closed or absent stream can keep its slot. A hangup
      // without data counts as ready too, and the read then finds the end.
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[4096];
      ssize_t got = ::read(streams[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(streams[i].fd);
        streams[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(got));
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void execProgram(char* const* argv,
                              const ProgramOptions& options) {
  // Comes before the exec, so a relative program path is looked up from the new directory.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
    ::_exit(kChildFailed);
  }
  int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) ::_exit(kChildFailed);
  // The program is to set up its own signal handling from the defaults.
  for (int signal : {SIGINT, SIGXFSZ, SIGPIPE}) ::signal(signal, SIG_DFL);
  if (options.fileSizeLimit) {
    struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kChildFailed);
  }
  if (options.addressSpaceLimit) {
    struct rlimit limit = {*options.addressSpaceLimit,
                           *options.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kChildFailed);
  }
  // The steps above still run with the test's own rights; the exec is the first thing done as the
  // other user.
  if (options.user && !becomeUser(*options.user)) ::_exit(kChildFailed);
  ::execv(argv[0], argv);
  ::_exit(kChildFailed);
}

// With runUnder {"a"}, probe "p", prefix "q -x" and argument "c", the command is: a p q -x program
// c. The first word is what execv starts, without a search of PATH.
CapturedChild startProgram(const std::vector<std::string>& arguments,
                           const ProgramOptions& options) {
  const bool probed =
      !options.memoryProbe.empty() && !programRunsBehindPrefix();
  std::vector<std::string> words = options.runUnder;
  if (probed) words.push_back(options.memoryProbe);
  std::vector<std::string> prefix = prefixWords();
  words.insert(words.end(), prefix.begin(), prefix.end());
  words.push_back(options.program.empty() ? testedProgram() : options.program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Points into `words`, so it is filled once they are complete, and before the fork, since the
  // child may not allocate.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The report pipe only when there is a probe to write to it, so that the
  // program itself starts with descriptors 0 to 2 alone.
  return CapturedChild([&] { execProgram(argv.data(), options); }, probed);
}

}  // namespace

// WNOWAIT leaves the child unreaped, so its status can still be collected and its id isn't reused.
// While it runs, waitid succeeds as well but leaves si_pid 0, hence the comparison.
bool hasEnded(pid_t child) {
  siginfo_t info = {};
  return ::waitid(P_PID, static_cast<id_t>(child), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

CapturedChild::CapturedChild(const std::function<void()>& inChild,
                             bool withReport) {
  const int pipeCount = withReport ? 3 : 2;
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (int i = 0; i < pipeCount; ++i) {
    // The exec closes these descriptors; the copies dup2 makes in the child lack the flag and stay
    // open.
    if (::pipe2(pipes[i], O_CLOEXEC) != 0) std::abort();
  }
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    if (::dup2(pipes[0][1], STDOUT_FILENO) >= 0 &&
        ::dup2(pipes[1][1], STDERR_FILENO) >= 0 &&
        (!withReport || ::dup2(pipes[2][1], kReportDescriptor) >= 0)) {
      inChild();
    }
    ::_exit(kChildFailed);
  }
  // While the parent held a write end, its reads would never come to the end of the stream.
  for (int i = 0; i < pipeCount; ++i) ::close(pipes[i][1]);
  output_ = pipes[0][0];
  error_ = pipes[1][0];
  report_ = pipes[2][0];
}

CapturedChild::~CapturedChild() {
  // wait() has already reaped the child and set this to -1.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  for (int descriptor : {output_, error_, report_}) {
    if (descriptor >= 0) ::close(descriptor);
  }
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool CapturedChild::awaitWhileRunning(
    const std::function<bool()>& holds) const {
  while (Clock::now() < deadline_) {
    if (holds()) return true;
    if (hasEnded(pid_)) return false;
    ::usleep(kPollMicroseconds);
  }
  return false;
}

ProgramOutcome CapturedChild::wait(std::string* report) {
  ProgramOutcome outcome;
  std::string unread;
  int descriptors[3] = {output_, error_, report_};
  std::string* sinks[3] = {&outcome.standardOutput, &outcome.standardError,
                           report != nullptr ? report : &unread};
  // Read first: a child with more to write than a pipe holds can't end until someone reads it.
  collect(descriptors, sinks, deadline_);
  output_ = error_ = report_ = -1;
  // A child may close its streams and run on. `ended` is set at least once, even when the deadline
  // has already passed.
  while (!(outcome.ended = hasEnded(pid_)) && Clock::now() < deadline_) {
    ::usleep(kPollMicroseconds);
  }
  // Killed while it is not yet reaped, its id can't be another's: what is
  // left of a group it leads goes too.
  if (!outcome.ended) ::kill(pid_, SIGKILL);
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  EXPECT_TRUE(outcome.ended) << "still running when its time was up";
  EXPECT_NE(outcome.exitStatus, kChildFailed) << "the child could not start";
  return outcome;
}

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const ProgramOptions& options)
    : child_(startProgram(arguments, options)) {}

ProgramOutcome StartedProgram::wait() {
  std::string report;
  ProgramOutcome outcome = child_.wait(&report);
  // Without a probe there is no report, and peakKiB keeps its default.
  if (!report.empty()) outcome.peakKiB = std::atol(report.c_str());
  return outcome;
}

std::string testedProgram() {
  const char* program = std::getenv(kProgramVariable);
  return program != nullptr && *program != '\0' ? program : QUIPSTOW_BINARY;
}

bool programRunsBehindPrefix() { return !prefixWords().empty(); }

void writeScriptBehindPrefix(const std::string& path,
                             const std::string& program) {
  // exec lets the program take over the shell's process, and "$@" keeps arguments with spaces
  // whole. Prefix "q -x" gives: exec 'q' '-x' 'program' "$@".
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : prefixWords()) {
    script += " " + quotedForShell(word);
  }
  script += " " + quotedForShell(program) + " \"$@\"\n";
  // The temporary stream closes at the end of this statement, so the script is written out before
  // it can be run.
  std::ofstream(path) << script;
  if (::chmod(path.c_str(), 0755) != 0) std::abort();
}

std::string programPathForShell() {
  std::vector<std::string> prefix = prefixWords();
  if (prefix.empty()) return testedProgram();
  // Made on the first call that finds a prefix, then shared by later calls until the process
  // exits.
  static const PrefixScript script;
  return script.path();
}

void sleepFor(Clock::duration delay) {
  auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
  // 1.5 s becomes 1 s and 500000000 ns. When a signal interrupts it, nanosleep stores the rest in
  // `pause`, and the loop sleeps that.
  struct timespec pause = {static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const ProgramOptions& options) {
  StartedProgram program(arguments, options);
  // Nothing reads the pipes during this call, so a child that fills one stalls until wait().
  if (options.whileRunning) options.whileRunning(program.pid());
  return program.wait();
}

}  // namespace quipstow::testing
