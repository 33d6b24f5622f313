// Any argument vector through parseCommandLine, compared with a model of the
// command line's rules. The usage screen ends the process; the in-process
// runner turns that end into a return, so every input runs in this process.
//
// Input: byte 0 says whether PXTAG.TXT exists (bit 0); the rest is the
// argument vector, its elements separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "support/in_process_run.h"
#include "support/usage_screen.h"

namespace {

using quipstow::CommandLine;
using quipstow::Platform;
using quipstow::fuzzing::MemoryFileSystem;
namespace testing = quipstow::testing;

constexpr std::size_t kMaxArguments = 255;
constexpr std::size_t kMaxArgumentLength = 255;

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if ('a' <= c && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// "-" always marks an option; "/" does unless a further "/" from the third
// character on makes the argument an absolute path.
bool markedAsOption(std::string_view argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  return argument.size() < 3 ||
         argument.substr(2).find('/') == std::string_view::npos;
}

// The command line the rules give, or nothing for the usage screen.
std::optional<CommandLine> modelParse(const std::vector<std::string>& arguments,
                                      bool defaultTextExists) {
  if (arguments.size() > kMaxArguments) return std::nullopt;
  if (arguments.empty() && !defaultTextExists) return std::nullopt;
  CommandLine line;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.size() > kMaxArgumentLength) {
      return std::nullopt;
    }
    std::string word = upper(argument);
    if (markedAsOption(word)) {
      if (word.size() < 2 || word[1] != 'X') return std::nullopt;
      line.extractMode = true;
    }
    if (word.find_first_of("?*") != std::string::npos) return std::nullopt;
  }
  line.inputName.assign(line.extractMode ? "PX.TAG" : "PXTAG.TXT");
  line.outputName.assign(line.extractMode ? "PXTAG.TXT" : "PX.TAG");
  int names = 0;
  for (const std::string& argument : arguments) {
    std::string word = upper(argument);
    if (markedAsOption(word)) continue;
    ++names;
    if (names == 1) line.inputName.assign(word);
    if (names == 2) line.outputName.assign(word);
    if (names == 3) return std::nullopt;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool defaultTextExists = (input[0] & 1) != 0;
  input.remove_prefix(1);
  std::vector<std::string> arguments;
  while (!input.empty()) {
    std::size_t end = input.find('\0');
    arguments.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  std::vector<std::string_view> views(arguments.begin(), arguments.end());

  MemoryFileSystem memory;
  if (defaultTextExists) memory.files["PXTAG.TXT"] = "";
  testing::FaultyFileSystem files(memory);
  std::optional<CommandLine> parsed;
  testing::InProcessRun run =
      testing::runInProcess(files, [&](Platform& platform) {
        parsed = quipstow::parseCommandLine(platform, views);
        require(!platform.pendingIoError.isPending());
      });
  require(run.exitStatus == 0);
  std::optional<CommandLine> expected =
      modelParse(arguments, defaultTextExists);
  require(parsed.has_value() == expected.has_value());
  if (parsed) {
    require(parsed->extractMode == expected->extractMode);
    require(parsed->inputName == expected->inputName);
    require(parsed->outputName == expected->outputName);
    require(run.console.empty());
  } else {
    require(run.console == testing::kUsageScreenBytes);
  }
  return 0;
}
