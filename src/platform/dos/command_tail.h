#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quipstow::dos {

// The command tail as DOS keeps it in the program segment prefix at offset
// 80h: a length byte, then the text that followed the program's name, ended
// by a CR that the length leaves out.
inline constexpr std::size_t kCommandTailAreaSize = 128;
inline constexpr std::size_t kMaxCommandTailLength = kCommandTailAreaSize - 1;
using CommandTailArea = std::span<const char, kCommandTailAreaSize>;

// The text of the tail; a length byte beyond the area counts as its end.
std::string_view commandTailText(CommandTailArea area);

// Every word is at least one character followed by a separator, so a full
// tail holds at most this many.
inline constexpr std::size_t kMaxCommandTailWords =
    (kMaxCommandTailLength + 1) / 2;

// The program's arguments: the words of the tail, runs of characters with
// codes 33 to 255, which the codes 0 to 32 separate; nothing quotes. They go
// into `words`, pointing into `text`, and their count is the answer. The
// caller holds `words` in static storage, which costs no code to clear.
using CommandTailWords = std::span<std::string_view, kMaxCommandTailWords>;
std::size_t splitCommandTail(std::string_view text, CommandTailWords words);

}  // namespace quipstow::dos
