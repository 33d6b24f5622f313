#pragma once

// A model of one directory on a disk, rebuilt from the calls a run made
// (SystemCallRecord), that tells every state a power cut after any of those
// calls may leave. It is kept simple and errs on the side of leaving less on
// the disk, as ext4 with its default options and most other file systems
// may:
//
// - Names: the calls that make, link, rename or remove names reach the disk
//   in the order they were made, and a power cut keeps those up to any one
//   of them. A sync of the directory puts every earlier one on the disk for
//   good; nothing else does (a file's sync does not carry its name along).
// - Content, for each file on its own: what its last sync put on the disk
//   (its content before the run, or nothing for a new file, where it had
//   none), followed by any number of its later writes and truncations in
//   the order made, the last of them perhaps cut short at a sector
//   boundary of 512 bytes. Nothing ties it to the names: a name given after
//   a write may reach the disk while that write has not (ext4's delayed
//   allocation does this).
//
// So the states after call n are every choice of names by the first rule
// with every choice of content, for the file under each name, by the second.
// After the last call of a run, the run's files are safe exactly when that
// choice leaves one state alone: the one the run ended with.

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "support/system_call_record.h"

namespace quipstow::crash {

using testing::RecordedCall;
using testing::StartingFile;
using Kind = RecordedCall::Kind;

inline constexpr std::size_t kSector = 512;

// The names of the directory and the numbers of the files they lead to.
using Names = std::map<std::string, int>;

inline bool changesNames(const RecordedCall& call) {
  return (call.kind == Kind::kCreate && !call.name.empty()) ||
         call.kind == Kind::kLink || call.kind == Kind::kRename ||
         call.kind == Kind::kUnlink;
}

inline bool changesContent(const RecordedCall& call, int file) {
  return (call.kind == Kind::kWrite || call.kind == Kind::kTruncate) &&
         call.file == file;
}

inline void applyToNames(const RecordedCall& call, Names& names) {
  switch (call.kind) {
    case Kind::kCreate:
      if (!call.name.empty()) names[call.name] = call.file;
      break;
    case Kind::kLink:
      names[call.name] = call.file;
      break;
    case Kind::kRename:
      names[call.name] = names[call.from];
      names.erase(call.from);
      break;
    case Kind::kUnlink:
      names.erase(call.name);
      break;
    default:
      break;
  }
}

// The first `length` bytes of a write (all of them by default).
inline void applyToContent(const RecordedCall& call, std::string& content,
                           std::size_t length = std::string::npos) {
  // The model's files are held in memory, so their offsets fit a size_t
  // even on a 32-bit host.
  const auto offset = static_cast<std::size_t>(call.offset);
  if (call.kind == Kind::kTruncate) {
    content.resize(offset);
    return;
  }
  std::size_t end = offset + std::min(length, call.bytes.size());
  if (content.size() < end) content.resize(end);
  content.replace(offset, end - offset, call.bytes, 0, end - offset);
}

class CrashModel {
 public:
  CrashModel(const std::vector<StartingFile>& starting,
             const std::vector<RecordedCall>& record)
      : starting_(starting), record_(record) {}

  std::size_t calls() const { return record_.size(); }

  // The names after the first `count` calls.
  Names namesAfter(std::size_t count) const {
    Names names;
    for (const StartingFile& file : starting_) names[file.name] = file.file;
    for (std::size_t i = 0; i < count; ++i) applyToNames(record_[i], names);
    return names;
  }

  // A file's content after the first `count` calls.
  std::string contentAfter(int file, std::size_t count) const {
    std::string content = startingContent(file);
    for (std::size_t i = 0; i < count; ++i) {
      if (changesContent(record_[i], file)) applyToContent(record_[i], content);
    }
    return content;
  }

  // Every set of names that a power cut after the first `count` calls may
  // leave.
  std::vector<Names> namesAtCrash(std::size_t count) const {
    std::size_t synced = lastAfter(count, [](const RecordedCall& call) {
      return call.kind == Kind::kSyncDirectory;
    });
    std::vector<Names> states = {namesAfter(synced)};
    for (std::size_t i = synced; i < count; ++i) {
      if (changesNames(record_[i])) states.push_back(namesAfter(i + 1));
    }
    return states;
  }

  // Every content of `file` that a power cut after the first `count` calls
  // may leave.
  std::vector<std::string> contentsAtCrash(int file, std::size_t count) const {
    std::size_t synced = lastAfter(count, [file](const RecordedCall& call) {
      return call.kind == Kind::kSync && call.file == file;
    });
    std::string content = contentAfter(file, synced);
    std::vector<std::string> states = {content};
    for (std::size_t i = synced; i < count; ++i) {
      const RecordedCall& call = record_[i];
      if (!changesContent(call, file)) continue;
      if (call.kind == Kind::kWrite) {
        for (std::size_t cut = kSector - call.offset % kSector;
             cut < call.bytes.size(); cut += kSector) {
          std::string torn = content;
          applyToContent(call, torn, cut);
          states.push_back(torn);
        }
      }
      applyToContent(call, content);
      states.push_back(content);
    }
    return states;
  }

 private:
  std::string startingContent(int file) const {
    for (const StartingFile& starting : starting_) {
      if (starting.file == file) return starting.bytes;
    }
    return "";
  }

  // The number of calls up to and with the last of the first `count` that
  // `matches`, 0 for none.
  template <typename Matches>
  std::size_t lastAfter(std::size_t count, Matches matches) const {
    for (std::size_t i = count; i > 0; --i) {
      if (matches(record_[i - 1])) return i;
    }
    return 0;
  }

  const std::vector<StartingFile>& starting_;
  const std::vector<RecordedCall>& record_;
};

}  // namespace quipstow::crash
