#include "convert/text_line_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace quipstow {
namespace {

constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed};

// Left uninitialized: every byte is written before it is read, and a page of
// it that a run never uses is never touched.
alignas(kTextBufferAlignment) char textBuffer[kTextBufferSize];

}  // namespace

char* TextLineFile::buffer() { return textBuffer; }

TextLineFile::TextLineFile(Platform& platform) : platform_(platform) {}

void TextLineFile::startUsing(const OpenedFile& file, Mode mode) {
  file_ = file.handle;
  mode_ = mode;
  isDevice_ = file.kind != FileKind::kDiskFile;
  position_ = 0;
  end_ = 0;
  textEnded_ = false;
  lineFeedMayFollow_ = false;
}

// A disk file is locked for reading, so that a text that another run is
// still writing is read only once that run is done with it.
void TextLineFile::openTextForReading(const FileName& name) {
  FileSystem& files = platform_.fileSystem;
  OpenedFile opened = files.openExisting(name, Access::kReadOnly);
  IoCode code = opened.code;
  if (code == io_code::kOk) {
    code = lockDiskFile(opened, LockMode::kShared);
    if (code != io_code::kOk) files.close(opened.handle);
  }
  platform_.pendingIoError.record(code);
  if (code == io_code::kOk) startUsing(opened, Mode::kReading);
}

void TextLineFile::createTextFile(const FileName& name) {
  platform_.pendingIoError.record(prepareForWriting(name, false));
}

void TextLineFile::openTextForAppending(const FileName& name) {
  platform_.pendingIoError.record(prepareForWriting(name, true));
}

// Opens the file for writing. A disk file is locked first, so that runs
// writing to it at once take turns. An existing one is cut at its mark. Then
// every write goes to the file's end: another run may have added to a file
// that this one created before it got the lock, and another program may add
// to it while this run writes. Nothing is ever emptied.
IoCode TextLineFile::prepareForWriting(const FileName& name, bool keepContent) {
  FileSystem& files = platform_.fileSystem;
  OpenedFile opened{.code = io_code::kFileExists};
  if (!keepContent) opened = files.openForWriting(name);
  bool created = opened.code == io_code::kOk;
  if (opened.code == io_code::kFileExists) {
    opened = files.openExisting(name, Access::kAppend);
  }
  if (opened.code != io_code::kOk) return opened.code;
  IoCode code = lockDiskFile(opened, LockMode::kExclusive);
  if (code == io_code::kOk && opened.kind == FileKind::kDiskFile && !created) {
    code = cutEndOfFileMark(opened.handle);
  }
  if (code != io_code::kOk) {
    files.close(opened.handle);
    return code;
  }
  startUsing(opened, Mode::kWriting);
  return io_code::kOk;
}

// Locks a disk file; a device, a pipe or a stream the program was handed is
// never locked, as others may hold it for as long as they like.
IoCode TextLineFile::lockDiskFile(const OpenedFile& file, LockMode mode) {
  if (file.kind != FileKind::kDiskFile) return io_code::kOk;
  return platform_.fileSystem.lock(file.handle, mode);
}

// When the file's last 128 bytes hold an end-of-file mark, cuts the file
// before the first of them; the lines go behind what is left.
IoCode TextLineFile::cutEndOfFileMark(FileHandle file) {
  FileSystem& files = platform_.fileSystem;
  IoResult<std::uint64_t> fileSize = files.size(file);
  if (fileSize.code != io_code::kOk) return fileSize.code;
  std::uint64_t size = fileSize.value;
  char tail[kMarkSearchLength];
  std::size_t tailLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof tail));
  std::uint64_t tailStart = size - tailLength;
  IoCode code = files.readAt(file, tailStart, std::span(tail, tailLength));
  if (code != io_code::kOk) return code;
  const void* mark = std::memchr(tail, kEndOfFileMark, tailLength);
  if (mark == nullptr) return io_code::kOk;
  // The cut comes last, so that an open that fails leaves the file unchanged.
  return files.truncate(file,
                        tailStart + static_cast<std::uint64_t>(
                                        static_cast<const char*>(mark) - tail));
}

// Makes sure that the buffer holds an unread byte of the text, reading the
// next block when it is used up. Bytes from an end-of-file mark on never
// enter the buffer. A read failure is left pending and counts as the end;
// nothing more is read while a code is pending. Asked several times a line,
// so a byte in the buffer answers before any call.
bool TextLineFile::hasUnreadByte() {
  skipLineFeedOfLineEnd();
  return position_ < end_ || fillBuffer();
}

// Skips the LF of a CR LF once the byte after the CR is there.
void TextLineFile::skipLineFeedOfLineEnd() {
  if (!lineFeedMayFollow_ || (position_ >= end_ && !fillBuffer())) return;
  lineFeedMayFollow_ = false;
  if (buffer()[position_] == kLineFeed) ++position_;
}

bool TextLineFile::fillBuffer() {
  if (position_ < end_) return true;
  if (textEnded_ || mode_ != Mode::kReading ||
      platform_.pendingIoError.isPending()) {
    return false;
  }
  IoResult<std::size_t> got =
      platform_.fileSystem.read(file_, std::span(buffer(), kTextBufferSize));
  if (got.code != io_code::kOk) {
    platform_.pendingIoError.record(got.code);
    return false;
  }
  std::size_t count = got.value;
  position_ = 0;
  end_ = count;
  if (count == 0) textEnded_ = true;
  if (const void* mark = std::memchr(buffer(), kEndOfFileMark, count)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer());
    textEnded_ = true;
  }
  return position_ < end_;
}

// One search for the line's CR in what the buffer holds gives both the
// characters to keep and where the next line starts. A line that the buffer
// holds whole, with the byte after its CR, is given where it is.
std::string_view TextLineFile::readTextLine(std::span<char> line) {
  std::size_t length = 0;
  if (platform_.pendingIoError.isPending()) return {};
  while (hasUnreadByte()) {
    const char* start = buffer() + position_;
    std::size_t available = end_ - position_;
    const void* cr = std::memchr(start, kCarriageReturn, available);
    std::size_t before =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - start)
           : available;
    std::size_t taken = std::min(before, line.size() - length);
    if (cr && length == 0 && before + 1 < available) {
      position_ += before + 1;
      lineFeedMayFollow_ = true;
      skipLineFeedOfLineEnd();
      return std::string_view(start, taken);
    }
    std::memcpy(line.data() + length, start, taken);
    length += taken;
    if (cr) {
      position_ += before + 1;
      // A terminal or a pipe sends the LF of a CR LF, if any, only with the
      // next line: the line ends at its CR, and that LF is skipped when it
      // comes.
      lineFeedMayFollow_ = true;
      if (!isDevice_) skipLineFeedOfLineEnd();
      break;
    }
    position_ = end_;
  }
  return std::string_view(line.data(), length);
}

// A line that no longer fits the buffer goes out with the next block, so that
// every block holds whole lines: what another program adds to the file at the
// same time falls between two lines, never inside one.
void TextLineFile::writeTextLine(std::string_view text) {
  if (platform_.pendingIoError.isPending() || mode_ != Mode::kWriting) return;
  const std::size_t size = text.size() + sizeof kLineEnd;
  if (kTextBufferSize - end_ < size) platform_.pendingIoError.record(flush());
  // A line that leaves room behind it, as a tag line does, goes in with one
  // copy; one that fills the buffer goes out with it.
  if (size < kTextBufferSize - end_ && !platform_.pendingIoError.isPending()) {
    std::memcpy(buffer() + end_, text.data(), text.size());
    std::memcpy(buffer() + end_ + text.size(), kLineEnd, sizeof kLineEnd);
    end_ += size;
  } else {
    put(text);
    put(std::string_view(kLineEnd, sizeof kLineEnd));
  }
  if (isDevice_) platform_.pendingIoError.record(flush());
}

// Adds bytes to the buffer, passing it on whenever it is full.
void TextLineFile::put(std::string_view bytes) {
  while (!bytes.empty() && !platform_.pendingIoError.isPending()) {
    std::size_t room = kTextBufferSize - end_;
    std::size_t taken = std::min(room, bytes.size());
    std::memcpy(buffer() + end_, bytes.data(), taken);
    end_ += taken;
    bytes.remove_prefix(taken);
    if (end_ == kTextBufferSize) platform_.pendingIoError.record(flush());
  }
}

IoCode TextLineFile::flush() {
  if (end_ == 0) return io_code::kOk;
  IoCode code =
      platform_.fileSystem.write(file_, std::span<const char>(buffer(), end_));
  end_ = 0;
  return code;
}

// A disk file that was written is put on the disk before it is closed,
// unless the run is failing already.
void TextLineFile::closeTextFile() {
  if (mode_ == Mode::kClosed) return;
  if (mode_ == Mode::kWriting) {
    platform_.pendingIoError.record(flush());
    if (!isDevice_ && !platform_.pendingIoError.isPending()) {
      platform_.pendingIoError.record(platform_.fileSystem.makeDurable(file_));
    }
  }
  platform_.pendingIoError.record(platform_.fileSystem.close(file_));
  mode_ = Mode::kClosed;
  file_ = kNoFile;
}

}  // namespace quipstow
