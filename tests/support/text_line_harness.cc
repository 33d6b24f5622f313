/*
 * Helpers that drive a TextLineFile through whole texts, line by line, and a host that turns
 * console output or an end of the process into a test failure.
 */
#include "support/text_line_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quipstow::testing {

void SilentHost::writeConsoleLine(std::string_view text) {
  ADD_FAILURE() << "unexpected console line: " << text;
}

void SilentHost::end(unsigned code) {
  ADD_FAILURE() << "unexpected end of the process with code " << code;
  // ADD_FAILURE lets the code run on, so the abort is what keeps control from returning to the
  // caller.
  std::abort();
}

void readTextLine(TextLineFile& text, std::size_t limit, std::string& line) {
  std::string room(limit, '\0');
  line = text.readTextLine(room);
}

std::vector<std::string> readAllLines(TextLineFile& text, Platform& platform,
                                      std::size_t byteCount,
                                      std::size_t limit) {
  std::vector<std::string> lines;
  std::string line;
  // The pending code is checked first, so textAtEnd is not called while one waits. For 3 bytes,
  // the loop stops after 4 lines at the latest.
  while (!platform.pendingIoError.isPending() && lines.size() <= byteCount &&
         !text.textAtEnd()) {
    readTextLine(text, limit, line);
    lines.push_back(line);
  }
  return lines;
}

const char* describe(WriteOpen open) {
  return open == WriteOpen::kCreate ? "create" : "append";
}

void openForWriting(TextLineFile& text, WriteOpen open, std::string_view name) {
  if (open == WriteOpen::kCreate) {
    text.createTextFile(FileName(name));
  } else {
    text.openTextForAppending(FileName(name));
  }
}

// The file must already be open for writing; an empty list just closes it.
void writeLines(TextLineFile& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) text.writeTextLine(line);
  text.closeTextFile();
}

}  // namespace quipstow::testing
