/*
 * Wraps each replaced entry of a system call table: the entry makes the call through the inner
 * table and, when it succeeds, adds what it changed to the record. The entries are static
 * functions with no object of their own, so they reach the record through one shared pointer.
 * Opens tie a descriptor to a file number taken from device and inode, and later calls on the
 * descriptor look the number up there. Calls on files without a number are passed on but not
 * recorded.
 */
#include "support/system_call_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/directory_listing.h"

namespace quipstow::testing {
namespace {

using Kind = RecordedCall::Kind;

// Set by the constructor and cleared by the destructor. The entries use it without a null check,
// so the table must not be called outside that time.
SystemCallRecord* active = nullptr;

// The name in the directory; every file of the record is in the current one.
std::string nameIn(const char* path) {
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name:
  // both "./a" and "a" give "a".
  std::string whole(path);
  return whole.substr(whole.rfind('/') + 1);
}

}  // namespace

// The table starts as a copy of the inner one, so an entry not replaced here goes straight there,
// unrecorded.
SystemCallRecord::SystemCallRecord(const SystemCalls& inner)
    : inner_(inner), calls_(inner) {
  if (active != nullptr) std::abort();
  active = this;
  calls_.open = &SystemCallRecord::open;
  calls_.openUnnamed = &SystemCallRecord::openUnnamed;
  calls_.close = &SystemCallRecord::close;
  calls_.write = &SystemCallRecord::write;
  calls_.pwrite = &SystemCallRecord::pwrite;
  calls_.ftruncate = &SystemCallRecord::ftruncate;
  calls_.fsync = &SystemCallRecord::fsync;
  calls_.link = &SystemCallRecord::link;
  calls_.linkUnnamed = &SystemCallRecord::linkUnnamed;
  calls_.renameWithoutReplacing = &SystemCallRecord::renameWithoutReplacing;
  calls_.rename = &SystemCallRecord::rename;
  calls_.unlink = &SystemCallRecord::unlink;
  // Two hard links to one file give two starting entries with the same number. Directories and
  // symbolic links are skipped.
  for (const std::string& name : directoryEntries()) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    starting_.push_back({name, fileOf(info.st_dev, info.st_ino, true),
                         fileBytesIfAny(name).value_or("")});
  }
}

SystemCallRecord::~SystemCallRecord() { active = nullptr; }

// A file met for the first time gets the next number where it may be new;
// else it is no file of the directory (-1).
int SystemCallRecord::fileOf(dev_t device, ino_t inode, bool mayBeNew) {
  auto found = numbers_.find({device, inode});
  if (found != numbers_.end()) return found->second;
  if (!mayBeNew) return -1;
  // The size is taken before the insertion, so the numbers run 0, 1, 2 without gaps.
  int number = static_cast<int>(numbers_.size());
  numbers_[{device, inode}] = number;
  return number;
}

// The file a name leads to, as the record numbers it; -1 for none.
int SystemCallRecord::fileAt(const char* path) {
  struct stat info;
  if (::lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return fileOf(info.st_dev, info.st_ino, false);
}

void SystemCallRecord::opened(int descriptor, const char* path, bool existed,
                              int flags) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    directories_.insert(descriptor);
    return;
  }
  // A file that is neither created by this open nor already numbered, such as /dev/null, stays out
  // of `open_`, which keeps its later writes out of the record.
  bool creates = !existed && (flags & O_CREAT) != 0;
  int file = fileOf(info.st_dev, info.st_ino, creates);
  if (file < 0) return;
  // A created file is empty already, so O_TRUNC matters only for an existing one; that entry keeps
  // the default offset 0, a cut to nothing.
  if (creates) {
    add({Kind::kCreate, file, nameIn(path)});
  } else if ((flags & O_TRUNC) != 0) {
    add({Kind::kTruncate, file});
  }
  open_[descriptor] = {file, (flags & O_APPEND) != 0};
}

const SystemCallRecord::Open* SystemCallRecord::openFile(int descriptor) const {
  auto found = open_.find(descriptor);
  return found == open_.end() ? nullptr : &found->second;
}

int SystemCallRecord::open(const char* path, int flags, mode_t mode) {
  struct stat info;
  // Asked before the call, because after a successful O_CREAT open the path exists either way.
  bool existed = ::lstat(path, &info) == 0;
  int descriptor = active->inner_.open(path, flags, mode);
  if (descriptor >= 0) active->opened(descriptor, path, existed, flags);
  return descriptor;
}

int SystemCallRecord::openUnnamed(const char* directory, mode_t mode) {
  int descriptor = active->inner_.openUnnamed(directory, mode);
  struct stat info;
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return descriptor;
  // There is no earlier file to ask about, so the file always counts as new; its entry has no name
  // until linkUnnamed gives it one.
  int file = active->fileOf(info.st_dev, info.st_ino, true);
  active->add({Kind::kCreate, file});
  active->open_[descriptor] = {file, false};
  return descriptor;
}

int SystemCallRecord::close(int descriptor) {
  // Forgotten whatever the close answers, since the system may give the same number to the next
  // open.
  active->open_.erase(descriptor);
  active->directories_.erase(descriptor);
  return active->inner_.close(descriptor);
}

ssize_t SystemCallRecord::write(int descriptor, const void* bytes,
                                size_t count) {
  const Open* file = active->openFile(descriptor);
  // The offset is worked out before the write moves it. An appending descriptor writes at the end
  // of the file wherever its position is: with 128 bytes in the file, the offset is 128 even at
  // position 0.
  off_t offset = 0;
  struct stat info;
  if (file != nullptr && file->appends && ::fstat(descriptor, &info) == 0) {
    offset = info.st_size;
  } else if (file != nullptr) {
    offset = ::lseek(descriptor, 0, SEEK_CUR);
  }
  ssize_t put = active->inner_.write(descriptor, bytes, count);
  active->addWrite(file, offset, bytes, put);
  return put;
}

ssize_t SystemCallRecord::pwrite(int descriptor, const void* bytes,
                                 size_t count, off_t offset) {
  ssize_t put = active->inner_.pwrite(descriptor, bytes, count, offset);
  active->addWrite(active->openFile(descriptor), offset, bytes, put);
  return put;
}

// The bytes that a write put into a file of the directory, if any.
void SystemCallRecord::addWrite(const Open* file, off_t offset,
                                const void* bytes, ssize_t put) {
  // Only the bytes taken are recorded: if 64 are asked for and 40 written, the entry holds 40. A
  // failed or empty write adds nothing.
  if (file == nullptr || put <= 0) return;
  add({Kind::kWrite,
       file->file,
       {},
       {},
       static_cast<std::uint64_t>(offset),
       std::string(static_cast<const char*>(bytes),
                   static_cast<std::size_t>(put))});
}

int SystemCallRecord::ftruncate(int descriptor, off_t length) {
  int result = active->inner_.ftruncate(descriptor, length);
  const Open* file = active->openFile(descriptor);
  if (file != nullptr && result == 0) {
    // The new length travels in the entry's offset field.
    active->add({Kind::kTruncate,
                 file->file,
                 {},
                 {},
                 static_cast<std::uint64_t>(length)});
  }
  return result;
}

// A sync left out is answered as done.
int SystemCallRecord::fsync(int descriptor) {
  SystemCallRecord& self = *active;
  if (self.directories_.count(descriptor) != 0) {
    if (self.directorySyncsLeftOut_) return 0;
    int result = self.inner_.fsync(descriptor);
    if (result == 0) self.add({Kind::kSyncDirectory});
    return result;
  }
  const Open* file = self.openFile(descriptor);
  if (file == nullptr) return self.inner_.fsync(descriptor);
  // Counted before the range is checked, so the first sync is number 1 and the default range 0 to
  // 0 leaves none out. After leaveOutFileSyncs(2, 3), the second and third return 0 without
  // reaching the disk or the record. Failed syncs count too; directory syncs do not.
  ++self.fileSyncs_;
  if (self.fileSyncs_ >= self.firstLeftOut_ &&
      self.fileSyncs_ <= self.lastLeftOut_) {
    return 0;
  }
  int result = self.inner_.fsync(descriptor);
  if (result == 0) self.add({Kind::kSync, file->file});
  return result;
}

void SystemCallRecord::addNaming(Kind kind, int file, const char* to,
                                 const char* from, const char* through) {
  add({kind,
       file,
       nameIn(to),
       from != nullptr ? nameIn(from) : "",
       0,
       {},
       through});
}

int SystemCallRecord::link(const char* from, const char* to) {
  // Gives -1 when `from` is no regular file that the record has numbered; the link is then made
  // but not recorded.
  int file = active->fileAt(from);
  int result = active->inner_.link(from, to);
  if (result == 0 && file >= 0) {
    active->addNaming(Kind::kLink, file, to, nullptr, "link");
  }
  return result;
}

int SystemCallRecord::linkUnnamed(int descriptor, const char* to) {
  int result = active->inner_.linkUnnamed(descriptor, to);
  // The file may have no path to look up, so its number comes from the descriptor, which must
  // still be open.
  const Open* file = active->openFile(descriptor);
  if (result == 0 && file != nullptr) {
    active->addNaming(Kind::kLink, file->file, to, nullptr, "linkUnnamed");
  }
  return result;
}

int SystemCallRecord::renameWithoutReplacing(const char* from, const char* to) {
  int result = active->inner_.renameWithoutReplacing(from, to);
  if (result == 0) {
    // A rename carries -1 instead of a file number, so whoever replays the record must follow the
    // file through its old name.
    active->addNaming(Kind::kRename, -1, to, from, "renameWithoutReplacing");
  }
  return result;
}

int SystemCallRecord::rename(const char* from, const char* to) {
  int result = active->inner_.rename(from, to);
  if (result == 0) active->addNaming(Kind::kRename, -1, to, from, "rename");
  return result;
}

int SystemCallRecord::unlink(const char* path) {
  int result = active->inner_.unlink(path);
  // Only the name is recorded as gone. A descriptor still open on the file stays in `open_`, and
  // writes through it are still recorded.
  if (result == 0) active->add({Kind::kUnlink, -1, nameIn(path)});
  return result;
}

}  // namespace quipstow::testing
