/*
 * The floor for the benchmark: the same conversions as quipstow, on the same
 * bytes, with nothing but the system calls that the two file formats need.
 *
 *   floor [--synced] import TEXT TAG    text of tag lines into a tag file,
 *                                       created where it is missing
 *   floor [--synced] extract TAG TEXT   every tag line of a tag file into a
 *                                       new text
 *   floor usage                         the usage screen on the console
 *
 * The tag file moves one 64-byte record per pread or pwrite at its offset;
 * the text moves through one 64 KiB buffer per read or write, scanned with
 * memchr for the end-of-file mark and the carriage returns. A new tag file's
 * header goes on the disk with one fsync before any tag line. With --synced
 * the run keeps what quipstow keeps through a power cut: a new tag file
 * gets its name only once its header is on the disk, and that name is on
 * the disk before any tag line goes in (one fsync of the directory); the
 * run ends with one fsync of each file it wrote once its last byte is in,
 * and one of the directory where it made a new text.
 * No locks, no name lookup, no checks beyond what the formats need. Only the
 * outcome of the run is checked: any failed call ends it with status 1.
 */
#define _GNU_SOURCE /* O_TMPFILE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
  kRecordSize = 64,
  kMaxTagLine = 55,
  kTextBufferSize = 64 * 1024,
  kCarriageReturn = 13,
  kLineFeed = 10,
  kEndOfFileMark = 26,
};

static char textBuffer[kTextBufferSize];
static int synced = 0;

static int failed(const char *what) {
  perror(what);
  return 1;
}

static void newHeader(unsigned char *header) {
  memset(header, 0, kRecordSize);
  memcpy(header, "PXTAG", 5);
  header[5] = 1;
  header[7] = 0xFF;
  header[8] = 0xFF;
}

static void setCurrentIndex(unsigned char *header, int16_t current) {
  header[7] = (unsigned char)((uint16_t)current & 0xFF);
  header[8] = (unsigned char)((uint16_t)current >> 8);
}

/* With --synced: the file's bytes on the disk. */
static int syncFile(int file) { return !synced || fsync(file) == 0; }

/* With --synced: the name of a file just made, in the current directory, on
 * the disk. */
static int syncDirectory(void) {
  if (!synced) return 1;
  int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0) return 0;
  int done = fsync(directory) == 0;
  return close(directory) == 0 && done;
}

static int writeRecord(int tag, const unsigned char *record, long index) {
  return pwrite(tag, record, kRecordSize, (off_t)index * kRecordSize) ==
         kRecordSize;
}

static int readRecord(int tag, unsigned char *record, long index) {
  return pread(tag, record, kRecordSize, (off_t)index * kRecordSize) ==
         kRecordSize;
}

/* A new tag file with its header on the disk. With --synced it gets its
 * name only then, and the name is on the disk before any tag line goes in,
 * as quipstow makes a new tag file: an unnamed file linked to its name. */
static int createTagFile(const char *tagName, unsigned char *header) {
  int tag = synced ? open(".", O_TMPFILE | O_RDWR, 0666)
                   : open(tagName, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (tag < 0) return -1;
  newHeader(header);
  if (!writeRecord(tag, header, 0) || fsync(tag) != 0) return -1;
  if (!synced) return tag;
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", tag);
  if (linkat(AT_FDCWD, self, AT_FDCWD, tagName, AT_SYMLINK_FOLLOW) != 0 ||
      !syncDirectory()) {
    return -1;
  }
  return tag;
}

/* Tag lines: lines end with CR or CR LF, at most 55 characters are kept of a
 * line, empty lines give nothing, the first end-of-file mark ends the text. */
/* An existing tag file: its records are counted, its header is read and the
 * current index advanced past the record it names, which is read. */
static int openTagFile(const char *tagName, unsigned char *header,
                       unsigned char *record, long *lastIndex,
                       int16_t *current) {
  int tag = open(tagName, O_RDWR);
  if (tag < 0) return -1;
  struct stat info;
  if (fstat(tag, &info) != 0) return -1;
  *lastIndex = (long)(info.st_size / kRecordSize) - 1;
  if (!readRecord(tag, header, 0)) return -1;
  long position = (int16_t)(header[7] | header[8] << 8) + 1;
  if (position > *lastIndex) position = 0;
  if (position < 0 || !readRecord(tag, record, position)) return -1;
  *current = (int16_t)position;
  return tag;
}

/* Tag lines: lines end with CR or CR LF, at most 55 characters are kept of a
 * line, empty lines give nothing, the first end-of-file mark ends the text. */
static int importText(const char *textName, const char *tagName) {
  int text = open(textName, O_RDONLY);
  if (text < 0) return failed(textName);
  unsigned char header[kRecordSize];
  unsigned char record[kRecordSize];
  long lastIndex = 0;
  int16_t current = 0;
  int created = access(tagName, F_OK) != 0;
  int tag = created
                ? createTagFile(tagName, header)
                : openTagFile(tagName, header, record, &lastIndex, &current);
  if (tag < 0) return failed(tagName);

  size_t length = 0;       /* characters of the current line kept so far */
  int linefeedPending = 0; /* a CR ended the block: skip an LF after it */
  int textEnded = 0;
  memset(record, 0, sizeof record);
  while (!textEnded) {
    ssize_t got = read(text, textBuffer, sizeof textBuffer);
    if (got < 0) return failed("read");
    if (got == 0) break;
    const char *p = textBuffer;
    const char *end = textBuffer + got;
    const char *mark = memchr(p, kEndOfFileMark, (size_t)got);
    if (mark != NULL) {
      end = mark;
      textEnded = 1;
    }
    if (linefeedPending && p < end) {
      if (*p == kLineFeed) ++p;
      linefeedPending = 0;
    }
    while (p < end) {
      const char *cr = memchr(p, kCarriageReturn, (size_t)(end - p));
      const char *stop = cr != NULL ? cr : end;
      size_t room = kMaxTagLine - length;
      size_t taken = (size_t)(stop - p) < room ? (size_t)(stop - p) : room;
      memcpy(record + 1 + length, p, taken);
      length += taken;
      if (cr == NULL) break;
      if (length > 0) {
        record[0] = (unsigned char)length;
        if (!writeRecord(tag, record, ++lastIndex)) return failed("record");
        memset(record, 0, sizeof record);
        length = 0;
      }
      p = cr + 1;
      if (p == end) {
        linefeedPending = 1;
      } else if (*p == kLineFeed) {
        ++p;
      }
    }
  }
  if (length > 0) {
    record[0] = (unsigned char)length;
    if (!writeRecord(tag, record, ++lastIndex)) return failed("record");
  }
  setCurrentIndex(header, current);
  if (!writeRecord(tag, header, 0) || !syncFile(tag)) return failed("header");
  if (close(tag) != 0) return failed("close");
  close(text);
  return 0;
}

static size_t buffered = 0;

static int flushText(int text) {
  if (buffered == 0) return 1;
  int written = write(text, textBuffer, buffered) == (ssize_t)buffered;
  buffered = 0;
  return written;
}

static int putText(int text, const unsigned char *bytes, size_t count) {
  while (count > 0) {
    size_t room = sizeof textBuffer - buffered;
    size_t taken = count < room ? count : room;
    memcpy(textBuffer + buffered, bytes, taken);
    buffered += taken;
    bytes += taken;
    count -= taken;
    if (buffered == sizeof textBuffer && !flushText(text)) return 0;
  }
  return 1;
}

/* The header is read, the current index advanced and the record it names
 * read; every tag line becomes its characters and CR LF; the header is
 * written back with the new current index. */
static int extractTags(const char *tagName, const char *textName) {
  static const unsigned char lineEnd[] = {kCarriageReturn, kLineFeed};
  int text = open(textName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (text < 0) return failed(textName);
  unsigned char header[kRecordSize];
  unsigned char record[kRecordSize];
  long lastIndex = 0;
  int16_t current = 0;
  int tag = openTagFile(tagName, header, record, &lastIndex, &current);
  if (tag < 0) return failed(tagName);
  for (long index = 1; index <= lastIndex; ++index) {
    if (!readRecord(tag, record, index)) return failed("record");
    size_t length = record[0] < kMaxTagLine ? record[0] : kMaxTagLine;
    if (!putText(text, record + 1, length) ||
        !putText(text, lineEnd, sizeof lineEnd)) {
      return failed("write");
    }
  }
  setCurrentIndex(header, current);
  if (!writeRecord(tag, header, 0) || !syncFile(tag)) return failed("header");
  if (close(tag) != 0) return failed("close");
  if (!flushText(text) || !syncFile(text)) return failed("write");
  if (close(text) != 0) return failed("close");
  if (!syncDirectory()) return failed("directory");
  return 0;
}

/* The usage screen, one console write per line, as quipstow writes it. */
static int showUsage(void) {
  static const char *const lines[] = {
      "QUIPSTOW   utility for Palavex Tag files.\r\n",
      "\r\n",
      "Useage:  QUIPSTOW [/X] [InputFile] [OutputFile]\r\n",
      "\r\n",
      "  QUIPSTOW will create a Palavex TAG file from an ASCII text file.\r\n",
      "  PXTAG.TXT will be used for input if the text file to be used is not "
      "specified\r\n",
      "  on the command line.  Unless specified, the output file name will be "
      "PX.TAG\r\n",
      "  in the current directory.  If the output file does not exist it will "
      "be\r\n",
      "  created, otherwise the new tag lines will be appended.\r\n",
      "  The \"/X\" option will allow you to extract tag lines to a text "
      "file.  If no\r\n",
      "  file names are given, PX.TAG will be used as the input file  and "
      "PXTAG.TXT\r\n",
      "  will be used as output.\r\n",
  };
  for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
    size_t length = strlen(lines[i]);
    if (write(STDERR_FILENO, lines[i], length) != (ssize_t)length) return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--synced") == 0) {
    synced = 1;
    --argc;
    ++argv;
  }
  if (argc == 4 && strcmp(argv[1], "import") == 0) {
    return importText(argv[2], argv[3]);
  }
  if (argc == 4 && strcmp(argv[1], "extract") == 0) {
    return extractTags(argv[2], argv[3]);
  }
  if (argc == 2 && strcmp(argv[1], "usage") == 0) return showUsage();
  fputs(
      "usage: floor [--synced] import TEXT TAG | [--synced] extract TAG "
      "TEXT | usage\n",
      stderr);
  return 2;
}
