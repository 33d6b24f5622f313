/*
 * Runs the built program in a child process and collects how it ended and what it wrote. The
 * constructor points the child's output at temporary files, and wait() reads them back after the
 * child has ended. Files, unlike pipes, cannot fill up and stall a child that nobody reads from
 * yet.
 */
#include "program_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace quipstow::testing {
namespace {

constexpr int kReportDescriptor = 3;

std::FILE* scratch() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) std::abort();
  return file;
}

// The child's writes move the file offset it shares with this process, so pread reads from 0 by an
// offset of its own.
std::string contents(std::FILE* file) {
  std::string bytes;
  char chunk[4096];
  off_t offset = 0;
  ssize_t got;
  while ((got = ::pread(::fileno(file), chunk, sizeof chunk, offset)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  return bytes;
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const std::string& directory, bool measureMemory)
    : console_(scratch()), output_(scratch()), report_(scratch()) {
  std::vector<std::string> words;
  // The probe comes first and so becomes argv[0], with the program as the argument it starts.
  if (measureMemory) words.push_back(QUIPSTOW_PEAK_MEMORY_PROBE);
  words.push_back(QUIPSTOW_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers borrow from `words`, which must not change from here to execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(::fileno(output_), STDOUT_FILENO);
    ::dup2(::fileno(console_), STDERR_FILENO);
    if (measureMemory) ::dup2(::fileno(report_), kReportDescriptor);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

StartedProgram::~StartedProgram() {
  // Blocks until a child not yet waited for ends, so none is left a zombie.
  if (!waited_) wait();
  std::fclose(console_);
  std::fclose(output_);
  std::fclose(report_);
}

ProgramRun StartedProgram::wait() {
  ProgramRun run;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
  }
  waited_ = true;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.console = contents(console_);
  run.output = contents(output_);
  std::string report = contents(report_);
  // Without a report peakKiB stays -1.
  if (!report.empty()) run.peakKiB = std::atol(report.c_str());
  return run;
}

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& directory, bool measureMemory) {
  StartedProgram program(arguments, directory, measureMemory);
  return program.wait();
}

}  // namespace quipstow::testing
