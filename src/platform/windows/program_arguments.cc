#include "platform/windows/program_arguments.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/command_line_words.h"

namespace quipstow {
namespace {

// The longest path that Windows knows, in UTF-16 units.
constexpr DWORD kMaxPathLength = 32768;
constexpr std::wstring_view kProgramExtension = L".exe";

int lengthOf(std::size_t size) { return static_cast<int>(size); }

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), lengthOf(text.size()),
                          nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), lengthOf(text.size()),
                      utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   lengthOf(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), lengthOf(text.size()),
                      wide.data(), length);
  return wide;
}

std::wstring modulePath() {
  std::wstring path(kMaxPathLength, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), kMaxPathLength);
  path.resize(length);
  return path;
}

std::wstring fullPath(const std::wstring& name) {
  std::wstring path(kMaxPathLength, L'\0');
  DWORD length =
      GetFullPathNameW(name.c_str(), kMaxPathLength, path.data(), nullptr);
  path.resize(length < kMaxPathLength ? length : 0);
  return path;
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), lengthOf(a.size()), b.data(),
                              lengthOf(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `word` leads to the program's file, as a path with "/" or "\",
// relative or not, and with or without ".exe" as CreateProcess allows.
bool namesFile(std::string_view word, const std::wstring& file) {
  std::wstring name = wideFromUtf8(word);
  return sameNameIgnoringCase(fullPath(name), file) ||
         sameNameIgnoringCase(fullPath(name + std::wstring(kProgramExtension)),
                              file);
}

std::wstring_view baseNameOf(std::wstring_view path) {
  std::size_t folderEnd = path.find_last_of(L"\\/");
  if (folderEnd != std::wstring_view::npos) path.remove_prefix(folderEnd + 1);
  if (path.size() >= kProgramExtension.size() &&
      sameNameIgnoringCase(path.substr(path.size() - kProgramExtension.size()),
                           kProgramExtension)) {
    path.remove_suffix(kProgramExtension.size());
  }
  return path;
}

}  // namespace

bool oemFromWide(std::wstring_view text, std::string& oem) {
  oem.clear();
  if (text.empty()) return true;
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                                   lengthOf(text.size()), nullptr, 0, nullptr,
                                   &usedDefault);
  if (length <= 0 || usedDefault) return false;
  oem.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                      lengthOf(text.size()), oem.data(), length, nullptr,
                      nullptr);
  return true;
}

// The command line is split in UTF-8, which keeps every character and
// leaves the codes 0 to 32 as they are; each argument then goes into the
// OEM code page on its own.
bool oemCommandLineArguments(std::vector<std::string>& arguments) {
  std::wstring program = modulePath();
  std::string baseName = utf8FromWide(baseNameOf(program));
  ProgramFile programFile{baseName, [&program](std::string_view word) {
                            return namesFile(word, program);
                          }};
  std::string commandLine = utf8FromWide(GetCommandLineW());
  arguments.clear();
  for (std::string_view word : commandLineArguments(commandLine, programFile)) {
    std::string oem;
    if (!oemFromWide(wideFromUtf8(word), oem)) return false;
    arguments.push_back(std::move(oem));
  }
  return true;
}

}  // namespace quipstow
