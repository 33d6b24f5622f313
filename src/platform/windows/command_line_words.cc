#include "platform/windows/command_line_words.h"

namespace quipstow {
namespace {

constexpr char kQuotationMark = '"';
constexpr unsigned char kLastSeparator = ' ';

bool separatesWords(char c) {
  return static_cast<unsigned char>(c) <= kLastSeparator;
}

// The program's name may be quoted, as it is when its path holds a blank:
// then it ends at the closing quotation mark, otherwise at the first
// separator.
std::string_view afterProgramName(std::string_view commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine.front() == kQuotationMark) {
    end = commandLine.find(kQuotationMark, 1);
    end = end == std::string_view::npos ? commandLine.size() : end + 1;
  } else {
    while (end < commandLine.size() && !separatesWords(commandLine[end])) {
      ++end;
    }
  }
  return commandLine.substr(end);
}

}  // namespace

std::vector<std::string_view> commandLineArguments(
    std::string_view commandLine) {
  std::string_view rest = afterProgramName(commandLine);
  std::vector<std::string_view> words;
  std::size_t position = 0;
  while (position < rest.size()) {
    while (position < rest.size() && separatesWords(rest[position])) {
      ++position;
    }
    std::size_t start = position;
    while (position < rest.size() && !separatesWords(rest[position])) {
      ++position;
    }
    if (position > start) words.push_back(rest.substr(start, position - start));
  }
  return words;
}

}  // namespace quipstow
