#include "platform/windows/program_arguments.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/windows/command_line_words.h"

namespace quipstow {
namespace {

// The longest path, and the longest command line, that Windows knows, in
// UTF-16 units.
constexpr std::size_t kMaxWideLength = 32767;
constexpr std::wstring_view kProgramExtension = L".exe";
// Room for the longest argument that the command line takes and one byte
// more: a longer word keeps that much, which the command line refuses as
// too long, as it does the whole word.
constexpr std::size_t kHeldWordLength = kMaxFileNameLength + 1;

// Text of one kind of character in place, of at most `Capacity` units.
template <typename Char, std::size_t Capacity>
struct TextBuffer {
  Char units[Capacity + 1];
  std::size_t length = 0;

  std::basic_string_view<Char> view() const { return {units, length}; }
};
using WideText = TextBuffer<wchar_t, kMaxWideLength + kProgramExtension.size()>;

// The program's path, the words of the command line as Windows keeps them
// and their OEM bytes, which the arguments point into for the whole run,
// and the room for the names that are looked at on the way.
WideText program;
std::wstring_view wideWords[kMaxHeldArguments];
char oemWords[kMaxHeldArguments][kHeldWordLength];
WideText word;
WideText fullPath;

int lengthOf(std::size_t size) { return static_cast<int>(size); }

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
bool namesFile(std::wstring_view text, const void*) {
  word.length = text.copy(word.units, kMaxWideLength);
  word.units[word.length] = L'\0';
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

// The command line is split as Windows keeps it, in UTF-16; each argument
// then goes into the OEM code page on its own.
bool oemCommandLineArguments(std::span<std::string_view> words,
                             std::size_t& count) {
  modulePath(program);
  WideProgramFile programFile{baseNameOf(program.view()), namesFile};
  std::span<std::wstring_view> held(wideWords,
                                    std::min(words.size(), kMaxHeldArguments));
  count = commandLineArguments(std::wstring_view(GetCommandLineW()),
                               programFile, held);
  for (std::size_t i = 0; i < count && i < held.size(); ++i) {
    std::wstring_view whole = held[i];
    std::wstring_view kept(whole.data(),
                           std::min(whole.size(), kHeldWordLength));
    std::size_t length = 0;
    if (!oemFromWide(kept, oemWords[i], length)) return false;
    words[i] = std::string_view(oemWords[i], length);
  }
  return true;
}

}  // namespace quipstow
