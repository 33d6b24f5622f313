// Any bytes through TextLineFile, compared with the line rules' model.
//
// Input: byte 0 picks what is done (bit 0: read, or add lines to a file;
// bit 1: append, or create), byte 1 how many bytes a read() gives at most
// (see readChunkOf), byte 2 the line limit of a read. The rest is the text file
// that is read, or, when lines are added, a 2-byte length of the existing file,
// that file, then the lines to write separated by LF.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/text_line_file.h"
#include "format_model.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "support/in_process_run.h"

namespace {

using quipstow::Platform;
using quipstow::TextLineFile;
using quipstow::fuzzing::MemoryFileSystem;
namespace model = quipstow::model;
namespace testing = quipstow::testing;

constexpr std::string_view kName = "T.TXT";

// Runs `body` in process on `memory`; the text side never ends the run or
// writes on the console.
template <typename Body>
void runQuietly(MemoryFileSystem& memory, Body body) {
  testing::FaultyFileSystem files(memory);
  testing::InProcessRun run = testing::runInProcess(files, body);
  require(run.exitStatus == 0);
  require(run.console.empty());
}

void readsLikeTheModel(std::string_view bytes, std::size_t readChunk,
                       std::size_t limit) {
  MemoryFileSystem files;
  files.readChunk = readChunk;
  files.files[std::string(kName)] = std::string(bytes);
  std::vector<std::string> expected = model::textLines(bytes, limit);
  std::vector<std::string> lines;
  runQuietly(files, [&](Platform& platform) {
    TextLineFile text(platform);
    text.openTextForReading(quipstow::FileName(kName));
    require(!platform.pendingIoError.isPending());
    std::string room(limit, '\0');
    while (!text.textAtEnd()) {
      require(lines.size() < expected.size());  // no line the model lacks
      std::string line(text.readTextLine(room));
      require(!platform.pendingIoError.isPending());
      lines.push_back(line);
    }
    text.closeTextFile();
  });
  require(lines == expected);
  require(files.files[std::string(kName)] == bytes);  // reading changes nothing
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void writesLikeTheModel(std::string_view input, bool append) {
  if (input.size() < 2) return;
  std::size_t existingLength =
      static_cast<unsigned char>(input[0]) |
      (static_cast<std::size_t>(static_cast<unsigned char>(input[1])) << 8);
  input.remove_prefix(2);
  existingLength = std::min(existingLength, input.size());
  std::string existing(input.substr(0, existingLength));
  std::vector<std::string> lines = splitLines(input.substr(existingLength));

  // Creating finds no file unless there is something in it; a file it finds
  // is added to as an append does.
  bool exists = append || !existing.empty();
  MemoryFileSystem files;
  if (exists) files.files[std::string(kName)] = existing;
  runQuietly(files, [&](Platform& platform) {
    TextLineFile text(platform);
    if (append) {
      text.openTextForAppending(quipstow::FileName(kName));
    } else {
      text.createTextFile(quipstow::FileName(kName));
    }
    require(!platform.pendingIoError.isPending());
    for (const std::string& line : lines) text.writeTextLine(line);
    text.closeTextFile();
    require(!platform.pendingIoError.isPending());
  });

  std::string expected =
      (exists ? model::cutForAppending(existing) : std::string()) +
      model::listing(lines);
  require(files.files[std::string(kName)] == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  unsigned mode = static_cast<unsigned char>(input[0]);
  std::size_t readChunk =
      quipstow::fuzzing::readChunkOf(static_cast<unsigned char>(input[1]));
  std::size_t limit = static_cast<unsigned char>(input[2]) % 80;
  input.remove_prefix(3);
  if ((mode & 1) == 0) {
    readsLikeTheModel(input, readChunk, limit);
  } else {
    writesLikeTheModel(input, (mode & 2) != 0);
  }
  return 0;
}
