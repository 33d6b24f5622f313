#include "platform/windows/command_line_words.h"

#include <type_traits>

#include "platform/ascii_names.h"

namespace quipstow {
namespace {

constexpr char kQuotationMark = '"';
constexpr char kOptionMark = '/';
constexpr unsigned kLastSeparator = ' ';
constexpr std::string_view kProgramExtension = ".exe";
constexpr std::wstring_view kWideProgramExtension = L".exe";

template <typename Char>
using Text = std::basic_string_view<Char>;

constexpr std::string_view programExtension(char) { return kProgramExtension; }
constexpr std::wstring_view programExtension(wchar_t) {
  return kWideProgramExtension;
}

constexpr unsigned kLastAsciiCode = 0x7F;

template <typename Char>
unsigned codeOf(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

template <typename Char>
bool separatesWords(Char c) {
  return codeOf(c) <= kLastSeparator;
}

template <typename Char>
bool isDirectorySeparator(Char c) {
  return codeOf(c) <= kLastAsciiCode &&
         kDirectorySeparators.find(static_cast<char>(c)) !=
             std::string_view::npos;
}

// The first `length` units of `text`, which is longer.
template <typename Char>
Text<Char> leadingUnits(Text<Char> text, std::size_t length) {
  return {text.data(), length};
}

// Whether `path` ends with the whole component `name`.
template <typename Char>
bool endsWithComponent(Text<Char> path, Text<Char> name) {
  if (!ascii_units::endsWithIgnoringCase(path, name)) return false;
  std::size_t start = path.size() - name.size();
  return start == 0 || isDirectorySeparator(path[start - 1]);
}

template <typename Char>
bool endsWithProgramName(Text<Char> path, Text<Char> baseName) {
  Text<Char> extension = programExtension(Char{});
  if (ascii_units::endsWithIgnoringCase(path, extension)) {
    path.remove_suffix(extension.size());
  }
  return !baseName.empty() && endsWithComponent(path, baseName);
}

// The last "/" of the word that follows the program's base name, or npos.
// The last one, so that a folder of the program's name earlier in the path
// doesn't cut it there.
template <typename Char>
std::size_t optionMarkAfterProgramName(Text<Char> word, Text<Char> baseName) {
  for (std::size_t mark = word.rfind(Char{kOptionMark});
       mark != Text<Char>::npos && mark > 0;
       mark = word.rfind(Char{kOptionMark}, mark - 1)) {
    if (endsWithProgramName(leadingUnits(word, mark), baseName)) return mark;
  }
  return Text<Char>::npos;
}

template <typename Char>
std::size_t unquotedProgramNameEnd(Text<Char> commandLine,
                                   const ProgramFileOf<Char>& program) {
  std::size_t end = 0;
  while (end < commandLine.size() && !separatesWords(commandLine[end])) {
    ++end;
  }
  Text<Char> word = leadingUnits(commandLine, end);
  std::size_t mark = optionMarkAfterProgramName(word, program.baseName);
  if (mark == Text<Char>::npos || program.isNamedBy(word, program.context)) {
    return end;
  }
  return mark;
}

// The program's name may be quoted, as it is when its path holds a blank:
// then it ends at the closing quotation mark.
template <typename Char>
Text<Char> afterProgramName(Text<Char> commandLine,
                            const ProgramFileOf<Char>& program) {
  Text<Char> rest = commandLine;
  if (commandLine.empty() || commandLine.front() != Char{kQuotationMark}) {
    rest.remove_prefix(unquotedProgramNameEnd(commandLine, program));
    return rest;
  }
  std::size_t end = commandLine.find(Char{kQuotationMark}, 1);
  rest.remove_prefix(end == Text<Char>::npos ? commandLine.size() : end + 1);
  return rest;
}

template <typename Char>
std::size_t wordsOf(Text<Char> commandLine, const ProgramFileOf<Char>& program,
                    std::span<Text<Char>> words) {
  Text<Char> rest = afterProgramName(commandLine, program);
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
      words[count] = Text<Char>(rest.data() + start, position - start);
    }
    ++count;
  }
  return count;
}

}  // namespace

std::size_t commandLineArguments(std::string_view commandLine,
                                 const ProgramFile& program,
                                 std::span<std::string_view> words) {
  return wordsOf(commandLine, program, words);
}

std::size_t commandLineArguments(std::wstring_view commandLine,
                                 const WideProgramFile& program,
                                 std::span<std::wstring_view> words) {
  return wordsOf(commandLine, program, words);
}

}  // namespace quipstow
