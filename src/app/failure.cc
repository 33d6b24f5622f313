/*
 * Ends a run that can't go on: a specific message goes to the console first where there is one,
 * then fail writes the code line and ends the process with the same code. The checking functions
 * return quietly when they find nothing wrong.
 */
#include "app/failure.h"

#include <charconv>
#include <string>

namespace quipstow {

void fail(Platform& platform, IoCode code) {
  char digits[8];
  // to_chars writes no terminating zero, so the returned pointer marks where the digits stop; 547
  // fills three characters.
  auto end = std::to_chars(std::begin(digits), std::end(digits), code).ptr;
  std::string line = "Error ";
  line.append(digits, end);
  line += " halting!";
  platform.host.writeConsoleLine(line);
  platform.host.endProcess(code);
}

void checkIo(Platform& platform) {
  IoCode code = platform.pendingIoError.takeIoError();
  if (code != io_code::kOk) fail(platform, code);
}

void failFile(Platform& platform, IoCode code) {
  // Any code but kIncompatibleTagFile gets the general message, and fail still reports the actual
  // number.
  platform.host.writeConsoleLine(code == kIncompatibleTagFile
                                     ? "Incompatible tag file."
                                     : "General file error.");
  fail(platform, code);
}

void requireInput(Platform& platform, std::string_view inputName) {
  if (fileExists(platform, inputName)) return;
  std::string line(inputName);
  line += " not found.";
  platform.host.writeConsoleLine(line);
  fail(platform, kInputNotFound);
}

void requireDistinctFiles(Platform& platform, std::string_view inputName,
                          std::string_view outputName) {
  if (!platform.fileSystem.sameExistingFile(inputName, outputName)) return;
  failSameFile(platform, inputName);
}

void failSameFile(Platform& platform, std::string_view inputName) {
  std::string line(inputName);
  line += " is also the output file.";
  platform.host.writeConsoleLine(line);
  fail(platform, io_code::kAccessDenied);
}

bool fileExists(Platform& platform, std::string_view name) {
  // A file that is present but can't be opened for writing counts as missing, so requireInput
  // reports it as not found.
  return platform.fileSystem.mayOpenForReadWrite(name);
}

}  // namespace quipstow
