#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/system_calls.h"

namespace quipstow::testing {

// One call of a run that changes what a power cut may leave on the disk,
// told in terms of the files of one directory: every file is numbered as the
// record first meets it, names are the names in that directory.
struct RecordedCall {
  enum class Kind {
    kCreate,         // `file` made, under `name`, or unnamed where it is ""
    kLink,           // `file` given `name` as well
    kRename,         // the file under `from` moved to `name`
    kUnlink,         // `name` removed
    kWrite,          // `bytes` written into `file` at `offset`
    kTruncate,       // `file` cut or grown to `offset` bytes
    kSync,           // `file`'s content put on the disk
    kSyncDirectory,  // the directory's names put on the disk
  };
  Kind kind;
  int file = -1;
  std::string name{};
  std::string from{};
  std::uint64_t offset = 0;
  std::string bytes{};
  // The entry of the table that gave a name: "link", "linkUnnamed",
  // "renameWithoutReplacing" or "rename".
  std::string through{};
};

// A file of the directory as the record found it before the run.
struct StartingFile {
  std::string name;
  int file;
  std::string bytes;
};

// A table of system calls for the POSIX file services that passes every
// call on to another table (the host's by default) and records, for the
// files of the current directory, each call that changes them: opens that
// create, writes, truncations, links, renames, removals and syncs. It knows
// the directory as it was when the record began. It can also leave out
// chosen syncs, answering them as done without making them, so that a test
// can show what an order of calls without them leaves. Its table serves while
// it lives; one may live at a time.
class SystemCallRecord {
 public:
  explicit SystemCallRecord(const SystemCalls& inner = hostSystemCalls());
  ~SystemCallRecord();
  SystemCallRecord(const SystemCallRecord&) = delete;
  SystemCallRecord& operator=(const SystemCallRecord&) = delete;

  const SystemCalls& calls() const { return calls_; }
  // The syncs of a file numbered `first` to `last` (from 1, in the order
  // the run asks for them) are left out.
  void leaveOutFileSyncs(int first, int last) {
    firstLeftOut_ = first;
    lastLeftOut_ = last;
  }
  // Every sync of a directory is left out.
  void leaveOutDirectorySyncs() { directorySyncsLeftOut_ = true; }

  const std::vector<StartingFile>& startingFiles() const { return starting_; }
  const std::vector<RecordedCall>& record() const { return record_; }
  // How many syncs of a file the run asked for, left out or not.
  int fileSyncs() const { return fileSyncs_; }

 private:
  // The entries of the table that record.
  static int open(const char* path, int flags, mode_t mode);
  static int openUnnamed(const char* directory, mode_t mode);
  static int close(int descriptor);
  static ssize_t write(int descriptor, const void* bytes, size_t count);
  static ssize_t pwrite(int descriptor, const void* bytes, size_t count,
                        off_t offset);
  static int ftruncate(int descriptor, off_t length);
  static int fsync(int descriptor);
  static int link(const char* from, const char* to);
  static int linkUnnamed(int descriptor, const char* to);
  static int renameWithoutReplacing(const char* from, const char* to);
  static int rename(const char* from, const char* to);
  static int unlink(const char* path);

  using Kind = RecordedCall::Kind;

  struct Open {
    int file;
    bool appends;
  };

  int fileOf(dev_t device, ino_t inode, bool mayBeNew);
  int fileAt(const char* path);
  void opened(int descriptor, const char* path, bool existed, int flags);
  const Open* openFile(int descriptor) const;
  void addWrite(const Open* file, off_t offset, const void* bytes, ssize_t put);
  void addNaming(Kind kind, int file, const char* to, const char* from,
                 const char* through);
  void add(RecordedCall call) { record_.push_back(std::move(call)); }

  SystemCalls inner_;
  SystemCalls calls_;
  int firstLeftOut_ = 0;
  int lastLeftOut_ = 0;
  bool directorySyncsLeftOut_ = false;
  std::vector<StartingFile> starting_;
  std::map<std::pair<dev_t, ino_t>, int> numbers_;
  std::map<int, Open> open_;
  std::set<int> directories_;
  std::vector<RecordedCall> record_;
  int fileSyncs_ = 0;
};

}  // namespace quipstow::testing
