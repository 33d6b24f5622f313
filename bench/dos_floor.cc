// FLOOR.COM, the floor of the DOS benchmark: the same conversions as
// QUIPSTOW.COM, on the same bytes, with nothing but the DOS calls that the
// two file formats need.
//
//   FLOOR import TEXT TAG    text of tag lines into a new tag file
//   FLOOR extract TAG TEXT   every tag line of a tag file into a new text
//
// Like QUIPSTOW.COM it turns the system's break checking off for the run,
// so that DOS doesn't look at the keyboard at every call, and puts it back.
// The tag file moves one 64-byte record per read or write, in sequence,
// with no seek but those of the header and of the current record; the text
// moves through one 32 KiB buffer, as QUIPSTOW.COM's, per read or write,
// scanned with memchr for the end-of-file mark and the carriage returns.
// Both files must be new or present as the operation needs; any failed call
// ends the run with status 1.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kRecordSize = 64;
constexpr std::uint16_t kMaxTagLine = 55;
constexpr std::uint16_t kTextBufferSize = 32 * 1024;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfFileMark = 26;
constexpr std::uint8_t kFailed = 1;
constexpr std::size_t kMaxName = 80;

using Record = std::array<unsigned char, kRecordSize>;
char textBuffer[kTextBufferSize];

bool breakCheckingBefore = false;

[[noreturn]] void end(std::uint8_t status) {
  setBreakChecking(breakCheckingBefore);
  exitProcess(status);
}

[[noreturn]] void fail(std::string_view what) {
  writeText(kConsoleHandle, what);
  writeText(kConsoleHandle, " failed\r\n");
  end(kFailed);
}

std::uint16_t must(Answer answer, std::string_view what) {
  if (answer.failed()) fail(what);
  return answer.value;
}

void writeRecord(std::uint16_t tag, const Record& record) {
  if (must(writeFile(tag, record.data(), kRecordSize), "write") !=
      kRecordSize) {
    fail("write");
  }
}

bool readRecord(std::uint16_t tag, Record& record) {
  return must(readFile(tag, record.data(), kRecordSize), "read") == kRecordSize;
}

void seekTo(std::uint16_t file, std::uint32_t offset) {
  if (seekFile(file, offset, SeekFrom::kStart).error != 0) fail("seek");
}

Record newHeader() {
  Record header{};
  std::memcpy(header.data(), "PXTAG", 5);
  header[5] = 1;
  header[7] = 0xFF;
  header[8] = 0xFF;
  return header;
}

void setCurrentIndex(Record& header, std::int16_t current) {
  header[7] = static_cast<unsigned char>(current & 0xFF);
  header[8] = static_cast<unsigned char>((current >> 8) & 0xFF);
}

// Tag lines: lines end with CR or CR LF, at most 55 characters are kept of
// a line, empty lines give nothing, the first end-of-file mark ends the text.
void importText(const char* textName, const char* tagName) {
  std::uint16_t text = must(openFile(textName, OpenMode::kRead), textName);
  std::uint16_t tag = must(createNewFile(tagName, 0), tagName);
  Record header = newHeader();
  writeRecord(tag, header);
  Record record{};
  std::uint16_t length = 0;
  bool linefeedPending = false;
  bool textEnded = false;
  while (!textEnded) {
    std::uint16_t got =
        must(readFile(text, textBuffer, kTextBufferSize), "read");
    if (got == 0) break;
    const char* p = textBuffer;
    const char* end = textBuffer + got;
    const auto* mark =
        static_cast<const char*>(std::memchr(p, kEndOfFileMark, got));
    if (mark != nullptr) {
      end = mark;
      textEnded = true;
    }
    if (linefeedPending && p < end) {
      if (*p == kLineFeed) ++p;
      linefeedPending = false;
    }
    while (p < end) {
      const auto* cr = static_cast<const char*>(
          std::memchr(p, kCarriageReturn, static_cast<std::size_t>(end - p)));
      const char* stop = cr != nullptr ? cr : end;
      std::uint16_t room = kMaxTagLine - length;
      auto taken = static_cast<std::uint16_t>(stop - p);
      if (taken > room) taken = room;
      std::memcpy(record.data() + 1 + length, p, taken);
      length += taken;
      if (cr == nullptr) break;
      if (length > 0) {
        record[0] = static_cast<unsigned char>(length);
        writeRecord(tag, record);
        record.fill(0);
        length = 0;
      }
      p = cr + 1;
      if (p == end) {
        linefeedPending = true;
      } else if (*p == kLineFeed) {
        ++p;
      }
    }
  }
  if (length > 0) {
    record[0] = static_cast<unsigned char>(length);
    writeRecord(tag, record);
  }
  setCurrentIndex(header, 0);
  seekTo(tag, 0);
  writeRecord(tag, header);
  must(closeFile(tag), "close");
  closeFile(text);
}

std::uint16_t buffered = 0;

void flushText(std::uint16_t text) {
  if (buffered == 0) return;
  if (must(writeFile(text, textBuffer, buffered), "write") != buffered) {
    fail("write");
  }
  buffered = 0;
}

void putText(std::uint16_t text, const unsigned char* bytes,
             std::uint16_t count) {
  while (count > 0) {
    std::uint16_t room = kTextBufferSize - buffered;
    std::uint16_t taken = count < room ? count : room;
    std::memcpy(textBuffer + buffered, bytes, taken);
    buffered += taken;
    bytes += taken;
    count -= taken;
    if (buffered == kTextBufferSize) flushText(text);
  }
}

// The header is read, the current index advanced and the record it names
// read; every tag line becomes its characters and CR LF; the header is
// written back with the new current index.
void extractTags(const char* tagName, const char* textName) {
  static constexpr unsigned char kLineEnd[] = {kCarriageReturn, kLineFeed};
  std::uint16_t text = must(createNewFile(textName, 0), textName);
  std::uint16_t tag = must(openFile(tagName, OpenMode::kReadWrite), tagName);
  Position size = seekFile(tag, 0, SeekFrom::kEnd);
  if (size.error != 0) fail("seek");
  auto lastIndex = static_cast<std::int32_t>(size.offset / kRecordSize) - 1;
  Record header{};
  Record record{};
  seekTo(tag, 0);
  if (!readRecord(tag, header)) fail("header");
  std::int32_t position =
      static_cast<std::int16_t>(header[7] | (header[8] << 8)) + 1;
  if (position > lastIndex) position = 0;
  seekTo(tag, static_cast<std::uint32_t>(position) * kRecordSize);
  if (position < 0 || !readRecord(tag, record)) fail("current record");
  seekTo(tag, kRecordSize);
  for (std::int32_t index = 1; index <= lastIndex; ++index) {
    if (!readRecord(tag, record)) fail("record");
    std::uint16_t length = record[0] < kMaxTagLine ? record[0] : kMaxTagLine;
    putText(text, record.data() + 1, length);
    putText(text, kLineEnd, sizeof kLineEnd);
  }
  setCurrentIndex(header, static_cast<std::int16_t>(position));
  seekTo(tag, 0);
  writeRecord(tag, header);
  must(closeFile(tag), "close");
  flushText(text);
  must(closeFile(text), "close");
}

// A word of the command tail as an ASCIIZ name.
struct Name {
  explicit Name(std::string_view word) {
    std::size_t length = word.size() < kMaxName ? word.size() : kMaxName;
    std::memcpy(bytes.data(), word.data(), length);
  }
  std::array<char, kMaxName + 1> bytes{};
};

[[noreturn]] void runFloor() {
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(programCommandTail(), words);
  breakCheckingBefore = breakChecking();
  setBreakChecking(false);
  if (count == 3) {
    Name first(words[1]);
    Name second(words[2]);
    if (words[0] == "import") {
      importText(first.bytes.data(), second.bytes.data());
      end(0);
    }
    if (words[0] == "extract") {
      extractTags(first.bytes.data(), second.bytes.data());
      end(0);
    }
  }
  fail("usage: FLOOR import TEXT TAG | extract TAG TEXT;");
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::runFloor(); }
