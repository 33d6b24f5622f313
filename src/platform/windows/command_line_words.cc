#include "platform/windows/command_line_words.h"

#include "platform/ascii_names.h"
#include "platform/bounded_text.h"

namespace quipstow {
namespace {

constexpr char kQuotationMark = '"';
constexpr char kOptionMark = '/';
constexpr unsigned char kLastSeparator = ' ';
constexpr std::string_view kProgramExtension = ".exe";

bool separatesWords(char c) {
  return static_cast<unsigned char>(c) <= kLastSeparator;
}

// Whether `path` ends with the whole component `name`.
bool endsWithComponent(std::string_view path, std::string_view name) {
  if (!endsWithIgnoringCase(path, name)) return false;
  std::size_t start = path.size() - name.size();
  return start == 0 ||
         kDirectorySeparators.find(path[start - 1]) != std::string_view::npos;
}

bool endsWithProgramName(std::string_view path, std::string_view baseName) {
  if (endsWithIgnoringCase(path, kProgramExtension)) {
    path.remove_suffix(kProgramExtension.size());
  }
  return !baseName.empty() && endsWithComponent(path, baseName);
}

// The last "/" of the word that follows the program's base name, or npos.
// The last one, so that a folder of the program's name earlier in the path
// doesn't cut it there.
std::size_t optionMarkAfterProgramName(std::string_view word,
                                       std::string_view baseName) {
  for (std::size_t mark = word.rfind(kOptionMark);
       mark != std::string_view::npos && mark > 0;
       mark = word.rfind(kOptionMark, mark - 1)) {
    if (endsWithProgramName(leading(word, mark), baseName)) return mark;
  }
  return std::string_view::npos;
}

std::size_t unquotedProgramNameEnd(std::string_view commandLine,
                                   const ProgramFile& program) {
  std::size_t end = 0;
  while (end < commandLine.size() && !separatesWords(commandLine[end])) {
    ++end;
  }
  std::string_view word = leading(commandLine, end);
  std::size_t mark = optionMarkAfterProgramName(word, program.baseName);
  if (mark == std::string_view::npos ||
      program.isNamedBy(word, program.context)) {
    return end;
  }
  return mark;
}

// The program's name may be quoted, as it is when its path holds a blank:
// then it ends at the closing quotation mark.
std::string_view afterProgramName(std::string_view commandLine,
                                  const ProgramFile& program) {
  std::string_view rest = commandLine;
  if (commandLine.empty() || commandLine.front() != kQuotationMark) {
    rest.remove_prefix(unquotedProgramNameEnd(commandLine, program));
    return rest;
  }
  std::size_t end = commandLine.find(kQuotationMark, 1);
  rest.remove_prefix(end == std::string_view::npos ? commandLine.size()
                                                   : end + 1);
  return rest;
}

}  // namespace

std::size_t commandLineArguments(std::string_view commandLine,
                                 const ProgramFile& program,
                                 std::span<std::string_view> words) {
  std::string_view rest = afterProgramName(commandLine, program);
  std::size_t count = 0;
  std::size_t position = 0;
  while (position < rest.size()) {
    while (position < rest.size() && separatesWords(rest[position])) {
      ++position;
    }
    std::size_t start = position;
    while (position < rest.size() && !separatesWords(rest[position])) {
      ++position;
    }
    if (position == start) continue;
    if (count < words.size()) {
      words[count] = std::string_view(rest.data() + start, position - start);
    }
    ++count;
  }
  return count;
}

}  // namespace quipstow
