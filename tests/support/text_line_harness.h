#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/text_line_file.h"
#include "support/faulty_file_system.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"

namespace quipstow::testing {

// The host of in-process tests of file operations: they write nothing on the
// console and never end the process.
class SilentHost final : public Host {
 public:
  void writeConsoleLine(std::string_view text) override;

 protected:
  void end(unsigned code) override;
};

// One TextLineFile on the real file system, seen through a FaultyFileSystem
// that logs every call, in a fresh current directory.
struct TextLineHarness {
  // A file that a test left open would keep Windows from removing the
  // directory.
  ~TextLineHarness() { text.closeTextFile(); }

  ScopedTempDir dir;
  NativeFileSystem native;
  FaultyFileSystem files{native};
  SilentHost host;
  Platform platform{files, host};
  TextLineFile text{platform};

  IoCode takeIoError() { return platform.pendingIoError.takeIoError(); }
};

// Reads the next line's first `limit` characters into `line`, which keeps
// its bytes beyond them, as the import reads into its one line buffer.
void readTextLine(TextLineFile& text, std::size_t limit, std::string& line);

// Reads lines until textAtEnd answers true, into one reused string as the
// import does. Stops early when a code is pending or more lines came than the
// file has bytes, so that a fault can't loop forever.
std::vector<std::string> readAllLines(TextLineFile& text, Platform& platform,
                                      std::size_t byteCount, std::size_t limit);

// The two ways of opening a text file for writing.
enum class WriteOpen { kCreate, kAppend };
const char* describe(WriteOpen open);
void openForWriting(TextLineFile& text, WriteOpen open, std::string_view name);

// The bytes of one block written to a text of lines of `lineBytes` bytes
// each, line ends included: as many whole lines as the buffer holds.
inline std::size_t wholeLineBlock(std::size_t lineBytes) {
  return kTextBufferSize / lineBytes * lineBytes;
}

// Writes the lines to a file created anew, or appended to, and closes it.
void writeLines(TextLineFile& text, const std::vector<std::string>& lines);

}  // namespace quipstow::testing
