// Whole runs of the program, imports and extractions, on files held in
// memory, with and without existing files. Each run is compared with what
// the format model says it leaves: its exit status, its console lines, every
// file, and the writes that reached a device.
//
// Input: byte 0 holds the flags below, byte 1 how many bytes a read() gives
// at most (see readChunkOf), byte 2, unless it is 0, a length in units of
// 1024 bytes to which the text's bytes are repeated, byte 3 the same for the
// tag file's bytes behind its 64-byte header, bytes 4 to 6 the length of the
// tag file's bytes (little-endian, cut to what is there), which follow; the
// rest is the text file's bytes. The repeats take inputs of a few bytes past
// the 128 KiB text buffer, for half of them, at every alignment of its
// refills.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "format_model.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "support/in_process_run.h"

namespace {

using quipstow::Platform;
using quipstow::fuzzing::kRefusedTagFileConsole;
using quipstow::fuzzing::MemoryFileSystem;
namespace model = quipstow::model;
namespace testing = quipstow::testing;

constexpr unsigned kExtract = 1;
constexpr unsigned kTagFileExists = 2;
constexpr unsigned kTextFileExists = 4;
constexpr unsigned kTextIsDevice = 8;
constexpr unsigned kOneNameForBoth = 16;
// Another run creates the tag file, with the input's tag file bytes, while
// this one creates its own.
constexpr unsigned kCreatedMeanwhile = 32;

constexpr std::size_t kHeaderBytes = 7;
constexpr std::size_t kRepeatUnit = 1024;
constexpr std::int32_t kMaxTagLines = 32767;

// The names as given on the command line, and as the program upper-cases
// them for the file system and its messages.
constexpr std::string_view kTextArgument = "t.txt";
constexpr std::string_view kTagArgument = "p.tag";
constexpr std::string_view kTextName = "T.TXT";
constexpr std::string_view kTagName = "P.TAG";

constexpr std::string_view kTooManyLines =
    "General file error.\r\nError 101 halting!\r\n";

using Files = std::map<std::string, std::string, std::less<>>;

struct Run {
  unsigned flags = 0;
  std::size_t readChunk = SIZE_MAX;
  std::string tag;
  std::string text;

  bool has(unsigned flag) const { return (flags & flag) != 0; }
};

struct Outcome {
  int status = 0;
  std::string console;
  Files files;
  std::vector<std::string> deviceWrites;
};

std::size_t byteAt(std::string_view input, std::size_t at) {
  return static_cast<unsigned char>(input[at]);
}

// The bytes repeated up to `length` and cut there; the bytes as they are
// when they are as long already.
std::string repeatedUpTo(std::string_view bytes, std::size_t length) {
  if (bytes.empty() || length <= bytes.size()) return std::string(bytes);
  std::string result;
  result.reserve(length + bytes.size());
  while (result.size() < length) result += bytes;
  result.resize(length);
  return result;
}

Run decode(std::string_view input) {
  Run run;
  run.flags = static_cast<unsigned>(byteAt(input, 0));
  run.readChunk =
      quipstow::fuzzing::readChunkOf(static_cast<unsigned char>(input[1]));
  std::size_t textLength = byteAt(input, 2) * kRepeatUnit;
  std::size_t recordsLength = byteAt(input, 3) * kRepeatUnit;
  std::size_t tagLength =
      byteAt(input, 4) | byteAt(input, 5) << 8 | byteAt(input, 6) << 16;
  input.remove_prefix(kHeaderBytes);
  tagLength = std::min(tagLength, input.size());
  std::string_view tag = input.substr(0, tagLength);
  std::size_t header = std::min(tag.size(), model::kRecord);
  run.tag = std::string(tag.substr(0, header)) +
            repeatedUpTo(tag.substr(header), recordsLength);
  run.text = repeatedUpTo(input.substr(tagLength), textLength);
  return run;
}

Files filesBefore(const Run& run) {
  Files files;
  if (run.has(kTagFileExists)) files[std::string(kTagName)] = run.tag;
  if (run.has(kTextFileExists)) files[std::string(kTextName)] = run.text;
  return files;
}

// The exit status of a failure with `code`: its low 8 bits.
Outcome failed(Outcome outcome, unsigned code, std::string console) {
  outcome.status = static_cast<int>(code % 256);
  outcome.console = std::move(console);
  return outcome;
}

std::string notFound(std::string_view name) {
  return std::string(name) + " not found.\r\nError 1 halting!\r\n";
}

std::string sameFile(std::string_view name) {
  return std::string(name) +
         " is also the output file.\r\nError 5 halting!\r\n";
}

std::string tagFileAsText(std::string_view name) {
  return std::string(name) + " is a tag file.\r\nError 5 halting!\r\n";
}

// A text on disk that begins with a tag file's signature and version.
bool textIsATagFile(const Run& run) {
  constexpr std::string_view kSignatureAndVersion("PXTAG\x01\x00", 7);
  return run.has(kTextFileExists) && !run.has(kTextIsDevice) &&
         run.text.size() >= model::kRecord &&
         std::string_view(run.text).starts_with(kSignatureAndVersion);
}

std::string records(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += model::tagRecord(line);
  return bytes;
}

// The tag lines go in behind the last whole record, up to the largest
// number of tag lines a tag file holds; the header is written back only when
// all of them went in. A run that meets another one creating the tag file
// uses the file that run made.
Outcome expectedImport(const Run& run) {
  Outcome outcome{.files = filesBefore(run)};
  if (!run.has(kTextFileExists)) return failed(outcome, 1, notFound(kTextName));
  if (run.has(kOneNameForBoth)) return failed(outcome, 5, sameFile(kTextName));
  if (textIsATagFile(run)) return failed(outcome, 5, tagFileAsText(kTextName));
  std::vector<std::string> lines = model::importedLines(run.text);
  std::string kept = model::tagHeader(-1);
  std::int16_t advanced = 0;
  std::int32_t lastIndex = 0;
  if (run.has(kTagFileExists) || run.has(kCreatedMeanwhile)) {
    outcome.files[std::string(kTagName)] = run.tag;
    model::TagFileView view = model::viewTagFile(run.tag);
    if (view.refused) {
      return failed(outcome, 547, std::string(kRefusedTagFileConsole));
    }
    kept = run.tag;
    advanced = view.advancedIndex;
    lastIndex = view.lastIndex;
  }
  std::size_t room = static_cast<std::size_t>(
      kMaxTagLines - std::min(lastIndex, kMaxTagLines));
  if (!lines.empty() && room > 0) {
    kept.resize(static_cast<std::size_t>(lastIndex + 1) * model::kRecord);
  }
  std::string& tag = outcome.files[std::string(kTagName)];
  if (lines.size() > room) {
    lines.resize(room);
    tag = kept + records(lines);
    return failed(outcome, 101, std::string(kTooManyLines));
  }
  tag = model::withCurrentIndex(kept, advanced) + records(lines);
  return outcome;
}

// The text file is made ready before the tag file is opened, so a refused
// tag file leaves it created or cut at its mark. A device is never cut and
// gets each line in a write of its own.
Outcome expectedExtraction(const Run& run) {
  Outcome outcome{.files = filesBefore(run)};
  if (!run.has(kTagFileExists)) return failed(outcome, 1, notFound(kTagName));
  if (run.has(kOneNameForBoth)) return failed(outcome, 5, sameFile(kTagName));
  if (textIsATagFile(run)) return failed(outcome, 5, tagFileAsText(kTextName));
  bool device = run.has(kTextFileExists) && run.has(kTextIsDevice);
  std::string& text = outcome.files[std::string(kTextName)];
  if (!device) text = model::cutForAppending(text);
  model::TagFileView view = model::viewTagFile(run.tag);
  if (view.refused)
    return failed(outcome, 547, std::string(kRefusedTagFileConsole));
  text += model::listing(view.lines);
  if (device) {
    for (const std::string& line : view.lines) {
      outcome.deviceWrites.push_back(model::listing({line}));
    }
  }
  outcome.files[std::string(kTagName)] =
      model::withCurrentIndex(run.tag, view.advancedIndex);
  return outcome;
}

std::vector<std::string_view> argumentsOf(const Run& run) {
  bool one = run.has(kOneNameForBoth);
  if (run.has(kExtract)) {
    return {"/x", kTagArgument, one ? kTagArgument : kTextArgument};
  }
  return {kTextArgument, one ? kTextArgument : kTagArgument};
}

Outcome actualOutcome(const Run& run) {
  MemoryFileSystem memory;
  memory.files = filesBefore(run);
  if (run.has(kTextFileExists) && run.has(kTextIsDevice)) {
    memory.devices.insert(std::string(kTextName));
  }
  memory.readChunk = run.readChunk;
  testing::FaultyFileSystem files(memory);
  if (run.has(kCreatedMeanwhile)) {
    files.meetAfter(
        [](const testing::FileCall& call, quipstow::IoCode) {
          return call.operation == testing::FileOperation::kCreateUnpublished;
        },
        [&] { memory.files.try_emplace(std::string(kTagName), run.tag); });
  }
  std::vector<std::string_view> arguments = argumentsOf(run);
  std::size_t leftOpen = 0;
  testing::InProcessRun ended =
      testing::runInProcess(files, [&](Platform& platform) {
        try {
          quipstow::runQuipstow(platform, arguments);
        } catch (const testing::RunEnd&) {
          leftOpen = files.openFileCount();
          throw;
        }
      });
  // A run that goes to its end closes every file; a failure leaves them to
  // the operating system.
  if (ended.exitStatus == 0) require(leftOpen == 0);
  require(memory.deviceLocks == 0);
  return Outcome{.status = ended.exitStatus,
                 .console = std::move(ended.console),
                 .files = std::move(memory.files),
                 .deviceWrites = std::move(memory.deviceWrites)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kHeaderBytes) return 0;
  Run run = decode(std::string_view(reinterpret_cast<const char*>(data), size));
  Outcome expected =
      run.has(kExtract) ? expectedExtraction(run) : expectedImport(run);
  Outcome actual = actualOutcome(run);
  require(actual.status == expected.status);
  require(actual.console == expected.console);
  require(actual.files == expected.files);
  require(actual.deviceWrites == expected.deviceWrites);
  return 0;
}
