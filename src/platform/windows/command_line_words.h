#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quipstow {

// What splitting the command line needs to know of the program's own file,
// in the command line's own units.
template <typename Char>
struct ProgramFileOf {
  // The file's name without its folder and without ".exe", as "quipstow".
  std::basic_string_view<Char> baseName;
  // Whether a word of the command line is a path of the program's file;
  // `context` is handed to it.
  bool (*isNamedBy)(std::basic_string_view<Char> word, const void* context);
  const void* context = nullptr;
};
using ProgramFile = ProgramFileOf<char>;
using WideProgramFile = ProgramFileOf<wchar_t>;

// The program's arguments from the raw command line that Windows hands over
// (any text in which the codes 0 to 32 are those of ASCII, such as UTF-8 or
// the UTF-16 that Windows keeps): the program's name is dropped, and the rest
// is split into words at every run of characters with codes 0 to 32. Quotation
// marks join nothing; they are ordinary characters of the words.
//
// As at the DOS prompt, an unquoted program name also ends at a "/" right
// behind the program's base name, with or without ".exe", so QUIPSTOW/X
// holds the option /X. A first word that names the program's file itself is
// never cut, so forward-slash paths such as C:/TOOLS/QUIPSTOW/QUIPSTOW.EXE
// stay whole.
//
// Puts the first of the words, as many as `words` holds, in `words`, and
// gives how many there are in all.
std::size_t commandLineArguments(std::string_view commandLine,
                                 const ProgramFile& program,
                                 std::span<std::string_view> words);
std::size_t commandLineArguments(std::wstring_view commandLine,
                                 const WideProgramFile& program,
                                 std::span<std::wstring_view> words);

}  // namespace quipstow
