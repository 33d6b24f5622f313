#pragma once

// A small model of the two file formats, written from their rules alone and
// sharing no code with the program, so that tests and fuzz targets can tell
// what the program must make of any bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/tag_bytes.h"

namespace quipstow::model {

inline constexpr std::size_t kRecord = tag_bytes::kRecordBytes;
inline constexpr std::size_t kTagLineLimit = 55;
inline constexpr char kCr = 13;
inline constexpr char kLf = 10;
inline constexpr char kMark = 26;
inline constexpr std::size_t kMarkSearch = 128;

using tag_bytes::storedCurrentIndex;
using tag_bytes::tagHeader;
using tag_bytes::tagRecord;
using tag_bytes::withCurrentIndex;

// What a tag file's bytes hold for a reader.
struct TagFileView {
  bool refused = false;  // "Incompatible tag file." at open
  std::int32_t lastIndex = -1;
  std::int16_t advancedIndex = 0;  // the current index this run writes back
  std::vector<std::string> lines;
};

inline TagFileView viewTagFile(std::string_view bytes) {
  TagFileView view;
  view.lastIndex = static_cast<std::int32_t>(bytes.size() / kRecord) - 1;
  if (view.lastIndex < 0) {
    view.refused = true;
    return view;
  }
  std::int32_t position = std::int32_t{storedCurrentIndex(bytes)} + 1;
  std::int32_t highest = view.lastIndex < 32767 ? view.lastIndex : 32767;
  if (position > highest) position = 0;
  if (position < 0) {
    view.refused = true;
    return view;
  }
  view.advancedIndex = static_cast<std::int16_t>(position);
  for (std::int32_t i = 1; i <= view.lastIndex; ++i) {
    std::string_view record =
        bytes.substr(static_cast<std::size_t>(i) * kRecord, kRecord);
    std::size_t length = static_cast<unsigned char>(record[0]);
    if (length > kTagLineLimit) length = kTagLineLimit;
    view.lines.emplace_back(record.substr(1, length));
  }
  return view;
}

// The lines a reader gets from a text file, each cut to `limit` characters:
// the text ends at the first Ctrl-Z, a line ends at CR or CR LF, a lone LF
// is an ordinary character, and a last line needs no line end.
inline std::vector<std::string> textLines(std::string_view bytes,
                                          std::size_t limit) {
  std::string_view text = bytes.substr(0, bytes.find(kMark));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t cr = text.find(kCr, start);
    std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::size_t length = end - start < limit ? end - start : limit;
    lines.emplace_back(text.substr(start, length));
    start = end + 1;
    if (cr != std::string_view::npos && start < text.size() &&
        text[start] == kLf) {
      ++start;
    }
  }
  return lines;
}

// The tag lines an import appends for a text: its non-empty lines.
inline std::vector<std::string> importedLines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::string& line : textLines(bytes, kTagLineLimit)) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// An existing text file as it stands once it is opened for appending: cut
// before the first Ctrl-Z among its last 128 bytes.
inline std::string cutForAppending(std::string_view bytes) {
  std::size_t tailStart =
      bytes.size() > kMarkSearch ? bytes.size() - kMarkSearch : 0;
  std::size_t mark = bytes.find(kMark, tailStart);
  return std::string(bytes.substr(0, mark));
}

// The text an extraction writes for its tag lines.
inline std::string listing(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

inline bool isPrefixOf(const std::vector<std::string>& lines,
                       const std::vector<std::string>& of) {
  return lines.size() <= of.size() &&
         std::equal(lines.begin(), lines.end(), of.begin());
}

// Why a tag file that a reader takes is not `old` (a new tag file's header
// where there was none) with the first of `newLines` after its tag lines
// and the current index of `old` or `laterIndex`; "" when it is.
inline std::string appendedTagFileFault(
    std::string_view tag, const std::optional<std::string>& old,
    std::int16_t laterIndex, const std::vector<std::string>& newLines) {
  std::string oldHeader = old ? old->substr(0, kRecord) : tagHeader(-1);
  std::int16_t oldIndex = storedCurrentIndex(oldHeader);
  if (withCurrentIndex(std::string(tag.substr(0, kRecord)), oldIndex) !=
      oldHeader) {
    return "its header changed beyond the current index";
  }
  std::int16_t index = storedCurrentIndex(tag);
  if (index != oldIndex && index != laterIndex) {
    return "a current index that no run writes";
  }
  std::vector<std::string> oldLines =
      viewTagFile(old.value_or(oldHeader)).lines;
  std::vector<std::string> lines = viewTagFile(tag).lines;
  if (!isPrefixOf(oldLines, lines)) return "its old tag lines changed";
  lines.erase(lines.begin(),
              lines.begin() + static_cast<std::ptrdiff_t>(oldLines.size()));
  if (!isPrefixOf(lines, newLines)) {
    return "tag lines that are not the first of the new ones";
  }
  return "";
}

// Whether a text is `old`, cut for appending or not, followed by the first
// bytes of `listing`.
inline bool isAppendedText(std::string_view text, std::string_view old,
                           std::string_view listing) {
  for (const std::string& start : {std::string(old), cutForAppending(old)}) {
    if (text.starts_with(start) &&
        listing.starts_with(text.substr(start.size()))) {
      return true;
    }
  }
  return false;
}

}  // namespace quipstow::model
