#include "e2e/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quipstow::e2e {
namespace {

constexpr int kChildFailed = 127;

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void execProgram(char* const* argv, int output, int error,
                              const ProgramOptions& options) {
  int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0) {
    ::_exit(kChildFailed);
  }
  // The program is to set up its own signal handling from the defaults.
  for (int signal : {SIGINT, SIGXFSZ, SIGPIPE}) ::signal(signal, SIG_DFL);
  if (options.fileSizeLimit) {
    struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kChildFailed);
  }
  ::execv(argv[0], argv);
  ::_exit(kChildFailed);
}

// Reads both streams to their ends at once, so that neither can fill its
// pipe and stall the program.
void collect(int output, int error, ProgramOutcome& outcome) {
  struct pollfd streams[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.standardOutput, &outcome.standardError};
  int open = 2;
  while (open > 0) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (int i = 0; i < 2; ++i) {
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
}

}  // namespace

ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const ProgramOptions& options) {
  std::vector<std::string> words = options.runUnder;
  words.push_back(QUIPSTOW_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int output[2];
  int error[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
    std::abort();
  }
  pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) execProgram(argv.data(), output[1], error[1], options);
  ::close(output[1]);
  ::close(error[1]);

  if (options.whileRunning) options.whileRunning(child);
  ProgramOutcome outcome;
  collect(output[0], error[0], outcome);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  EXPECT_NE(outcome.exitStatus, kChildFailed)
      << "the program could not be started";
  return outcome;
}

std::set<std::string> directoryEntries() {
  std::set<std::string> names;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

void expectQuietSuccess(const ProgramOutcome& outcome) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, "");
}

void expectFailure(const ProgramOutcome& outcome, std::string_view console,
                   int exitStatus) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, exitStatus);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, console);
}

}  // namespace quipstow::e2e
