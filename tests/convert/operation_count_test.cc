// Counts the file calls that the conversions make, through the logging file
// system: one call per tag-line record, one per block of text, and beside
// them a fixed set of calls that doesn't grow with the number of lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/extract_tags.h"
#include "convert/import_text.h"
#include "convert/text_line_file.h"
#include "support/faulty_file_system.h"
#include "support/in_process_run.h"
#include "support/native_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"
#include "support/text_line_harness.h"
#include "tagfile/tag_record.h"

namespace quipstow {
namespace {

using testing::FaultyFileSystem;
using testing::InProcessRun;
using testing::NativeFileSystem;
using testing::runInProcess;
using testing::ScopedTempDir;
using testing::writeFileBytes;

using Calls = std::vector<std::string>;
using Conversion = void (*)(Platform&, const FileName&, const FileName&);

constexpr std::string_view kTextName = "LINES.TXT";
constexpr std::string_view kTagName = "LINES.TAG";
// Line counts whose texts take one block and several blocks of the buffer.
constexpr int kFewLines = 1;
constexpr int kManyLines = 5000;

// A tag line of 55 characters that tells its number.
std::string tagLine(int number) {
  std::string line = std::to_string(number);
  line.resize(kMaxTagLineLength, static_cast<char>('a' + number % 26));
  return line;
}

std::string textOfLines(int count) {
  std::string text;
  for (int number = 1; number <= count; ++number) {
    text += tagLine(number);
    text += "\r\n";
  }
  return text;
}

std::string tagFileOfLines(int count) {
  std::vector<std::string> lines;
  for (int number = 1; number <= count; ++number)
    lines.push_back(tagLine(number));
  return tag_bytes::tagFile(-1, lines);
}

// Runs the conversion and gives the file calls that it made, in order.
Calls fileCallsOf(Conversion conversion, std::string_view inputName,
                  std::string_view outputName) {
  NativeFileSystem native;
  FaultyFileSystem files(native);
  InProcessRun run = runInProcess(files, [&](Platform& platform) {
    conversion(platform, FileName(inputName), FileName(outputName));
  });
  EXPECT_EQ(run.exitStatus, 0) << run.console.substr(0, 200);
  return run.calls;
}

bool isCall(const std::string& call, std::string_view operation) {
  return call.compare(0, operation.size(), operation) == 0 &&
         call.size() > operation.size() && call[operation.size()] == ' ';
}

// The whole-record transfers of the tag lines, records 1 to `count`, in
// turn: each where the one before ended, or at the file's end.
Calls recordsInTurn(std::string_view operation, int count) {
  return Calls(static_cast<std::size_t>(count),
               std::string(operation) + " " + std::to_string(kRecordSize));
}

// The log taken apart: the transfers of tag-line records, the sequential
// transfers of text, and the rest.
struct SortedCalls {
  Calls records;
  Calls text;
  Calls others;
};

SortedCalls sortCalls(const Calls& calls, std::string_view recordOperation,
                      std::string_view textOperation) {
  SortedCalls sorted;
  for (const std::string& call : calls) {
    if (isCall(call, recordOperation)) {
      sorted.records.push_back(call);
    } else if (isCall(call, textOperation)) {
      sorted.text.push_back(call);
    } else {
      sorted.others.push_back(call);
    }
  }
  return sorted;
}

SortedCalls importCalls(int lineCount) {
  ScopedTempDir dir;
  writeFileBytes(std::string(kTextName), textOfLines(lineCount));
  return sortCalls(fileCallsOf(importText, kTextName, kTagName), "write",
                   "read");
}

SortedCalls extractionCalls(int lineCount) {
  ScopedTempDir dir;
  writeFileBytes(std::string(kTagName), tagFileOfLines(lineCount));
  return sortCalls(fileCallsOf(extractTags, kTagName, kTextName), "readNext",
                   "write");
}

std::size_t textBytesOf(int lineCount) {
  return static_cast<std::size_t>(lineCount) * (kMaxTagLineLength + 2);
}

std::string sizedCall(std::string_view operation, std::size_t size) {
  return std::string(operation) + " " + std::to_string(size);
}

// Reading asks for a whole buffer each time, until a read finds the end.
Calls expectedTextReads(std::size_t bytes) {
  std::size_t blocks = (bytes + kTextBufferSize - 1) / kTextBufferSize;
  return Calls(blocks + 1, sizedCall("read", kTextBufferSize));
}

// Writing passes on every full buffer, and what is left at closing.
// Blocks of as many whole lines as the buffer holds.
Calls expectedTextWrites(std::size_t bytes) {
  const std::size_t block = testing::wholeLineBlock(kMaxTagLineLength + 2);
  Calls calls(bytes / block, sizedCall("write", block));
  if (bytes % block != 0) calls.push_back(sizedCall("write", bytes % block));
  return calls;
}

TEST(OperationCountTest, ImportWritesEachRecordInOneCallAndReadsTextByBlock) {
  SortedCalls few = importCalls(kFewLines);
  SortedCalls many = importCalls(kManyLines);

  EXPECT_EQ(few.records, recordsInTurn("write", kFewLines));
  EXPECT_EQ(many.records, recordsInTurn("write", kManyLines));
  EXPECT_EQ(few.text, expectedTextReads(textBytesOf(kFewLines)));
  EXPECT_EQ(many.text, expectedTextReads(textBytesOf(kManyLines)));
  // Anything else a record or a line cost, a seek or a size for instance,
  // would make this list longer for the longer text.
  EXPECT_EQ(many.others, few.others);
}

TEST(OperationCountTest, ExtractionReadsEachRecordInOneCallAndWritesByBlock) {
  SortedCalls few = extractionCalls(kFewLines);
  SortedCalls many = extractionCalls(kManyLines);

  EXPECT_EQ(few.records, recordsInTurn("readNext", kFewLines));
  EXPECT_EQ(many.records, recordsInTurn("readNext", kManyLines));
  EXPECT_EQ(few.text, expectedTextWrites(textBytesOf(kFewLines)));
  EXPECT_EQ(many.text, expectedTextWrites(textBytesOf(kManyLines)));
  EXPECT_EQ(many.others, few.others);
}

}  // namespace
}  // namespace quipstow
