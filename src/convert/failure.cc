/*
 * Turns failures into console lines and ends the run. The checks return when they find nothing
 * wrong; otherwise the more specific failures write their own line and go on to fail, which writes
 * the code's line and ends the process with that code, so callers need no error path of their own.
 */
#include "convert/failure.h"

#include <algorithm>

#include "platform/bounded_text.h"

namespace quipstow {
namespace {

constexpr std::string_view kNotFound = " not found.";
constexpr std::string_view kAlsoOutput = " is also the output file.";
constexpr std::string_view kIsTagFile = " is a tag file.";

// The longest console line that names a file: a whole argument and the
// longest text that follows it.
using NamingLine = BoundedText<kMaxFileNameLength +
                               std::max({kNotFound.size(), kAlsoOutput.size(),
                                         kIsTagFile.size()})>;

// "Error ", the at most five digits of an IoCode, " halting!".
using ErrorLine = BoundedText<20>;

// The line that names the file, then the failure line of the code.
[[noreturn]] void failNaming(Platform& platform, std::string_view name,
                             std::string_view text, IoCode code) {
  NamingLine line;
  // An append that doesn't fit adds nothing, so without this cut an overlong name would be missing
  // from the line.
  line.append(leading(name, kMaxFileNameLength));
  line.append(text);
  platform.host.writeConsoleLine(line);
  fail(platform, code);
}

}  // namespace

void fail(Platform& platform, IoCode code) {
  // Five digits fill the 20 bytes exactly: 6 + 5 + 9.
  ErrorLine line;
  line.append("Error ");
  line.appendDecimal(code);
  line.append(" halting!");
  platform.host.writeConsoleLine(line);
  platform.host.endProcess(code);
}

void failFile(Platform& platform, IoCode code) {
  // This code gets only the line that fail writes.
  if (code != kTagFileUnavailable) {
    platform.host.writeConsoleLine(code == kIncompatibleTagFile
                                       ? "Incompatible tag file."
                                       : "General file error.");
  }
  fail(platform, code);
}

void checkTagFileOpen(Platform& platform, IoCode code,
                      std::string_view inputName) {
  // Tested first, as checkTagFile would end the run without naming the file.
  if (code == kTagFileHeldByRun) failSameFile(platform, inputName);
  checkTagFile(platform, code);
}

void requireInput(Platform& platform, const FileName& inputName) {
  if (fileExists(platform, inputName)) return;
  failNaming(platform, inputName, kNotFound, kInputNotFound);
}

void requireDistinctFiles(Platform& platform, const FileName& inputName,
                          const FileName& outputName) {
  if (!platform.fileSystem.sameExistingFile(inputName, outputName)) return;
  failSameFile(platform, inputName);
}

void failSameFile(Platform& platform, std::string_view inputName) {
  failNaming(platform, inputName, kAlsoOutput, io_code::kAccessDenied);
}

void failTagFileAsText(Platform& platform, std::string_view textName) {
  failNaming(platform, textName, kIsTagFile, io_code::kAccessDenied);
}

// A file that can't be opened for both reading and writing counts as missing, so requireInput
// reports it as not found.
bool fileExists(Platform& platform, const FileName& name) {
  return platform.fileSystem.mayOpenForReadWrite(name);
}

}  // namespace quipstow
