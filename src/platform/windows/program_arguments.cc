#include "platform/windows/program_arguments.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/command_line_words.h"

namespace quipstow {
namespace {

// The longest path, and the longest command line, that Windows knows, in
// UTF-16 units.
constexpr std::size_t kMaxWideLength = 32767;
// UTF-8 takes at most three bytes for a UTF-16 unit, an OEM code page two.
constexpr std::size_t kMaxUtf8Length = 3 * kMaxWideLength;
constexpr std::size_t kMaxOemLength = 2 * kMaxWideLength;
constexpr std::wstring_view kProgramExtension = L".exe";

// Text of one kind of character in place, of at most `Capacity` units.
template <typename Char, std::size_t Capacity>
struct TextBuffer {
  Char units[Capacity + 1];
  std::size_t length = 0;

  std::basic_string_view<Char> view() const { return {units, length}; }
};
using WideText = TextBuffer<wchar_t, kMaxWideLength + kProgramExtension.size()>;
using Utf8Text = TextBuffer<char, kMaxUtf8Length>;

// The command line in UTF-8, the program's path and the words' OEM bytes,
// which the arguments point into for the whole run, and the room for the
// names that are looked at on the way.
Utf8Text commandLine;
WideText program;
Utf8Text programBaseName;
char oemBytes[kMaxOemLength];
WideText word;
WideText fullPath;

int lengthOf(std::size_t size) { return static_cast<int>(size); }

void utf8FromWide(std::wstring_view text, Utf8Text& utf8) {
  int length = text.empty() ? 0
                            : WideCharToMultiByte(
                                  CP_UTF8, 0, text.data(),
                                  lengthOf(text.size()), utf8.units,
                                  lengthOf(kMaxUtf8Length), nullptr, nullptr);
  utf8.length = static_cast<std::size_t>(length);
  utf8.units[utf8.length] = '\0';
}

void wideFromUtf8(std::string_view text, WideText& wide) {
  int length =
      text.empty()
          ? 0
          : MultiByteToWideChar(CP_UTF8, 0, text.data(), lengthOf(text.size()),
                                wide.units, lengthOf(kMaxWideLength));
  wide.length = static_cast<std::size_t>(length);
  wide.units[wide.length] = L'\0';
}

void modulePath(WideText& path) {
  DWORD length = GetModuleFileNameW(nullptr, path.units, kMaxWideLength + 1);
  path.length = length <= kMaxWideLength ? length : 0;
  path.units[path.length] = L'\0';
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), lengthOf(a.size()), b.data(),
                              lengthOf(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the full path of `name` is the program's file.
bool leadsToProgram(const WideText& name) {
  DWORD length =
      GetFullPathNameW(name.units, kMaxWideLength + 1, fullPath.units, nullptr);
  fullPath.length = length <= kMaxWideLength ? length : 0;
  return sameNameIgnoringCase(fullPath.view(), program.view());
}

// Whether `word` leads to the program's file, as a path with "/" or "\",
// relative or not, and with or without ".exe" as CreateProcess allows.
bool namesFile(std::string_view text, const void*) {
  wideFromUtf8(text, word);
  if (leadsToProgram(word)) return true;
  kProgramExtension.copy(word.units + word.length, kProgramExtension.size());
  word.length += kProgramExtension.size();
  word.units[word.length] = L'\0';
  return leadsToProgram(word);
}

std::wstring_view baseNameOf(std::wstring_view path) {
  std::size_t folderEnd = path.find_last_of(L"\\/");
  if (folderEnd != std::wstring_view::npos) path.remove_prefix(folderEnd + 1);
  std::wstring_view extension = path;
  if (path.size() >= kProgramExtension.size()) {
    extension.remove_prefix(path.size() - kProgramExtension.size());
  }
  if (sameNameIgnoringCase(extension, kProgramExtension)) {
    path.remove_suffix(kProgramExtension.size());
  }
  return path;
}

}  // namespace

bool oemFromWide(std::wstring_view text, std::span<char> oem,
                 std::size_t& length) {
  length = 0;
  if (text.empty()) return true;
  BOOL usedDefault = FALSE;
  int needed = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                                   lengthOf(text.size()), nullptr, 0, nullptr,
                                   &usedDefault);
  if (needed <= 0 || usedDefault ||
      static_cast<std::size_t>(needed) > oem.size()) {
    return false;
  }
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                      lengthOf(text.size()), oem.data(), needed, nullptr,
                      nullptr);
  length = static_cast<std::size_t>(needed);
  return true;
}

// The command line is split in UTF-8, which keeps every character and
// leaves the codes 0 to 32 as they are; each argument then goes into the
// OEM code page on its own.
bool oemCommandLineArguments(std::span<std::string_view> words,
                             std::size_t& count) {
  modulePath(program);
  utf8FromWide(baseNameOf(program.view()), programBaseName);
  ProgramFile programFile{programBaseName.view(), namesFile};
  utf8FromWide(GetCommandLineW(), commandLine);
  count = commandLineArguments(commandLine.view(), programFile, words);
  std::span<char> free(oemBytes);
  for (std::size_t i = 0; i < count && i < words.size(); ++i) {
    wideFromUtf8(words[i], word);
    std::size_t length = 0;
    if (!oemFromWide(word.view(), free, length)) return false;
    words[i] = std::string_view(free.data(), length);
    free = free.subspan(length);
  }
  return true;
}

}  // namespace quipstow
