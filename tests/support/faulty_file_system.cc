/*
 * Fails chosen calls of the ForwardingFileSystem it derives from, whose methods all pass through
 * intercept(). A call is logged first, so the log's size is its number, and that number alone
 * decides between failed() and plain forwarding. The free functions search such a log for the
 * number of a given entry.
 */
#include "support/faulty_file_system.h"

namespace quipstow::testing {
namespace {

bool movesBytes(FileOperation operation) {
  return operation == FileOperation::kReadAt ||
         operation == FileOperation::kWriteAt ||
         operation == FileOperation::kReadNext ||
         operation == FileOperation::kRead ||
         operation == FileOperation::kWrite;
}

}  // namespace

int FaultyFileSystem::countOf(const std::string& operation) const {
  int count = 0;
  for (const std::string& entry : log_) {
    // The name must be the whole first word: "read" counts "read 64" but not "readAt 0 64".
    if (entry.compare(0, operation.size(), operation) == 0 &&
        (entry.size() == operation.size() || entry[operation.size()] == ' ')) {
      ++count;
    }
  }
  return count;
}

IoCode FaultyFileSystem::intercept(FileCall& call, const Forward& forward) {
  log_.push_back(call.entry());
  int number = callCount();
  IoCode code = number >= fault_.first && number <= fault_.last
                    ? failed(call, forward)
                    : forward();
  if (meetWhen_ && meetWhen_(call, code)) {
    // Cleared before the meeting runs, so calls that the meeting makes through this object can't
    // start it again.
    meetWhen_ = nullptr;
    meeting_();
  }
  return code;
}

IoCode FaultyFileSystem::failed(const FileCall& call,
                                const Forward& forward) const {
  if (call.operation == FileOperation::kClose) {
    forward();
  } else if (fault_.kind == FaultKind::kShortTransfer &&
             movesBytes(call.operation)) {
    // Half rounds down: of 5 bytes 2 move, of 1 none.
    forward.firstBytes(call.byteCount / 2);
  }
  return fault_.code;
}

int callNumber(const std::vector<std::string>& calls, const std::string& entry,
               int occurrence) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == entry && --occurrence == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

int lastCallNumber(const std::vector<std::string>& calls,
                   const std::string& entry) {
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1] == entry) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace quipstow::testing
