#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace quipstow {

#ifdef QUIPSTOW_DOS
// Bytes read from or written to a text file in one platform call: on DOS
// the most that leaves the program's one 64 KiB segment room to spare for
// its code, its data and its stack.
inline constexpr std::size_t kTextBufferSize = std::size_t{32} * 1024;
inline constexpr std::size_t kTextBufferAlignment = 16;
#else
// Bytes read from or written to a text file in one platform call. A block
// written holds whole lines, so it seldom ends on a page, and ext4 takes such
// blocks into its cache and onto the disk the faster the longer they are: in
// blocks of whole lines of up to 64 KiB a 2 MiB extraction spent 0.33 ms more
// in its writes and their sync than in page-aligned blocks of 64 KiB; in
// blocks of up to 128 KiB, 0.15 ms more.
inline constexpr std::size_t kTextBufferSize = std::size_t{128} * 1024;
// The buffer starts on a page: the system copies a block of a cached file
// into memory at its full speed only at an aligned address (an offset of 16
// bytes made a 1 GiB import three times slower).
inline constexpr std::size_t kTextBufferAlignment = 4096;
#endif
// How far from its end an existing file is searched for an end-of-file mark
// when lines are added to it.
inline constexpr std::size_t kMarkSearchLength = 128;

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr char kEndOfFileMark = 26;

// The text file of tag lines of a run: lines end with CR or CR LF, the first
// Ctrl-Z ends the text, every line written ends with CR LF. A failing
// operation records its code in the pending I/O error and returns; while a
// code is pending, reading and writing lines does nothing.
class TextLineFile {
 public:
  explicit TextLineFile(Platform& platform);

  // Opens an existing file for reading; a disk file under a shared lock.
  void openTextForReading(const FileName& name);
  // Creates the file for writing; a file of that name that exists already
  // is opened for appending instead, never emptied.
  void createTextFile(const FileName& name);
  // Opens an existing file for writing behind its last line, cutting away an
  // end-of-file mark that stands among its last 128 bytes.
  void openTextForAppending(const FileName& name);
  // True when no character of the text is left to read. Asked once a line:
  // a byte in the buffer, with no LF of a line end still to be skipped,
  // answers at once.
  bool textAtEnd() {
    return (position_ >= end_ || lineFeedMayFollow_) && !hasUnreadByte();
  }
  // Gives as many of the next line's first characters as `line` holds, and
  // moves past the rest of that line and its line end. The characters are
  // those in the buffer, or a copy in `line`; either lasts until the next
  // call.
  std::string_view readTextLine(std::span<char> line);
  // Writes the characters, then CR LF.
  void writeTextLine(std::string_view text);
  // Passes on what is still buffered for writing, then closes the file.
  void closeTextFile();

 private:
  enum class Mode { kClosed, kReading, kWriting };

  void startUsing(const OpenedFile& file, Mode mode);

  IoCode prepareForWriting(const FileName& name, bool keepContent);
  IoCode lockDiskFile(const OpenedFile& file, LockMode mode);
  IoCode cutEndOfFileMark(FileHandle file);
  bool hasUnreadByte();
  bool fillBuffer();
  void skipLineFeedOfLineEnd();
  void put(std::string_view bytes);
  IoCode flush();

  Platform& platform_;
  Mode mode_ = Mode::kClosed;
  FileHandle file_ = kNoFile;
  bool isDevice_ = false;
  // The one text buffer of the process: a run has one text file open.
  static char* buffer();

  // Reading: the unread bytes are [position_, end_). After the end of the
  // file or an end-of-file mark, no more is read into the buffer.
  // Writing: the bytes not yet passed on are [0, end_).
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool textEnded_ = false;
  // Reading: a line ended at a CR, so a LF that comes next belongs to it.
  bool lineFeedMayFollow_ = false;
};

}  // namespace quipstow
