// Any raw command line through the Windows build's splitter, compared with
// a model of its rules: the program's name goes first, quoted, or up to the
// first separator, or up to a "/" right behind the program's base name
// unless the whole first word names the program's file; the words are the
// runs of characters above 32 behind it, taken in place from the command
// line.
//
// Input: byte 0 holds the length of the program's base name (its low 4 bits)
// and whether the first word names the program's file (bit 4); the base
// name follows, then the command line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/windows/command_line_words.h"

namespace {

constexpr unsigned kBaseNameLengthBits = 0x0F;
constexpr unsigned kFirstWordNamesProgram = 0x10;
constexpr std::string_view kExtension = ".exe";
constexpr std::string_view kFolderMarks = "\\/:";

bool isSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

char lower(char c) { return 'A' <= c && c <= 'Z' ? c - 'A' + 'a' : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A base name as a file's name can be: no separator, no folder mark, no
// quotation mark, and not ending in ".exe", which a base name leaves off.
bool isBaseName(std::string_view name) {
  for (char c : name) {
    if (isSeparator(c) || c == '"' || kFolderMarks.find(c) != name.npos) {
      return false;
    }
  }
  return name.size() < kExtension.size() ||
         !sameIgnoringCase(name.substr(name.size() - kExtension.size()),
                           kExtension);
}

// Whether `path` ends with the component `baseName` or `baseName`.exe.
bool endsWithProgram(std::string_view path, std::string_view baseName) {
  for (std::string_view extension : {std::string_view(), kExtension}) {
    std::size_t length = baseName.size() + extension.size();
    if (baseName.empty() || path.size() < length) continue;
    std::size_t start = path.size() - length;
    if (sameIgnoringCase(path.substr(start, baseName.size()), baseName) &&
        sameIgnoringCase(path.substr(start + baseName.size()), extension) &&
        (start == 0 || kFolderMarks.find(path[start - 1]) != path.npos)) {
      return true;
    }
  }
  return false;
}

struct Split {
  std::string_view programWord;  // the first word, unquoted
  std::size_t argumentsStart = 0;
};

Split splitProgramName(std::string_view line, std::string_view baseName,
                       bool namesProgram) {
  if (!line.empty() && line[0] == '"') {
    std::size_t close = line.find('"', 1);
    return {{}, close == line.npos ? line.size() : close + 1};
  }
  std::size_t end = 0;
  while (end < line.size() && !isSeparator(line[end])) ++end;
  Split split{line.substr(0, end), end};
  if (namesProgram) return split;
  for (std::size_t mark = end; mark-- > 1;) {
    if (line[mark] == '/' && endsWithProgram(line.substr(0, mark), baseName)) {
      split.argumentsStart = mark;
      break;
    }
  }
  return split;
}

std::vector<std::string> wordsFrom(std::string_view line, std::size_t start) {
  std::vector<std::string> words;
  bool inWord = false;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (isSeparator(line[i])) {
      inWord = false;
      continue;
    }
    if (!inWord) words.emplace_back();
    words.back() += line[i];
    inWord = true;
  }
  return words;
}

std::wstring widened(std::string_view text) {
  std::wstring wide;
  for (char c : text) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  return wide;
}

// The line with each byte as the UTF-16 unit of the same code, split as
// Windows keeps it: the same words at the same places.
void requireSameSplitInUtf16(std::string_view line, std::string_view baseName,
                             bool namesProgram,
                             const std::vector<std::string_view>& words) {
  std::wstring wideLine = widened(line);
  std::wstring wideBaseName = widened(baseName);
  quipstow::WideProgramFile program{wideBaseName,
                                    [](std::wstring_view, const void* context) {
                                      return *static_cast<const bool*>(context);
                                    },
                                    &namesProgram};
  std::vector<std::wstring_view> wideWords(wideLine.size());
  wideWords.resize(
      quipstow::commandLineArguments(wideLine, program, wideWords));
  require(wideWords.size() == words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    require(wideWords[i].data() - wideLine.data() ==
            words[i].data() - line.data());
    require(wideWords[i].size() == words[i].size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t baseLength = data[0] & kBaseNameLengthBits;
  bool namesProgram = (data[0] & kFirstWordNamesProgram) != 0;
  input.remove_prefix(1);
  if (input.size() < baseLength) return 0;
  std::string_view baseName = input.substr(0, baseLength);
  if (!isBaseName(baseName)) return 0;
  std::string_view line = input.substr(baseLength);

  struct Question {
    bool namesProgram;
    std::optional<std::string> askedAbout;
  } question{namesProgram, std::nullopt};
  quipstow::ProgramFile program{
      baseName,
      [](std::string_view word, const void* context) {
        auto& asked = *static_cast<Question*>(const_cast<void*>(context));
        asked.askedAbout = std::string(word);
        return asked.namesProgram;
      },
      &question};
  // A word holds at least one character of the line.
  std::vector<std::string_view> words(line.size());
  words.resize(quipstow::commandLineArguments(line, program, words));
  const std::optional<std::string>& askedAbout = question.askedAbout;

  Split split = splitProgramName(line, baseName, namesProgram);
  // Only an unquoted first word is ever taken for the program's path.
  if (askedAbout) require(*askedAbout == split.programWord);
  std::vector<std::string> expected = wordsFrom(line, split.argumentsStart);
  require(words.size() == expected.size());
  const char* after = line.data() + split.argumentsStart;
  for (std::size_t i = 0; i < words.size(); ++i) {
    require(words[i] == expected[i]);
    // In place and in order: each word a part of the line behind the last.
    require(words[i].data() >= after);
    require(words[i].data() + words[i].size() <= line.data() + line.size());
    after = words[i].data() + words[i].size();
  }
  requireSameSplitInUtf16(line, baseName, question.namesProgram, words);
  return 0;
}
