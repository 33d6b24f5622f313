/*
 * The floor for the benchmark: the same conversions as quipstow, on the same
 * bytes, with nothing but the system calls that the two file formats need.
 *
 *   floor import TEXT TAG    text of tag lines into a new tag file
 *   floor extract TAG TEXT   every tag line of a tag file into a new text
 *   floor usage              the usage screen on the console (stderr)
 *
 * The tag file moves one 64-byte record per pread or pwrite at its offset;
 * the text moves through one 64 KiB buffer per read or write, scanned with
 * memchr for the end-of-file mark and the carriage returns. The one fsync is
 * that of a new tag file's header, which quipstow puts on the disk before
 * the file gets its name. No locks, no name lookup, no checks beyond what
 * the formats need. Only the outcome of the run is checked: any failed call
 * ends it with status 1.
 */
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

static int writeRecord(int tag, const unsigned char *record, long index) {
  return pwrite(tag, record, kRecordSize, (off_t)index * kRecordSize) ==
         kRecordSize;
}

static int readRecord(int tag, unsigned char *record, long index) {
  return pread(tag, record, kRecordSize, (off_t)index * kRecordSize) ==
         kRecordSize;
}

/* Tag lines: lines end with CR or CR LF, at most 55 characters are kept of a
 * line, empty lines give nothing, the first end-of-file mark ends the text. */
static int importText(const char *textName, const char *tagName) {
  int text = open(textName, O_RDONLY);
  if (text < 0) return failed(textName);
  int tag = open(tagName, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (tag < 0) return failed(tagName);
  unsigned char header[kRecordSize];
  unsigned char record[kRecordSize];
  newHeader(header);
  if (!writeRecord(tag, header, 0) || fsync(tag) != 0) {
    return failed("header");
  }

  long lastIndex = 0;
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
  setCurrentIndex(header, 0);
  if (!writeRecord(tag, header, 0)) return failed("header");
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
  int tag = open(tagName, O_RDWR);
  if (tag < 0) return failed(tagName);
  struct stat info;
  if (fstat(tag, &info) != 0) return failed("fstat");
  long lastIndex = (long)(info.st_size / kRecordSize) - 1;
  unsigned char header[kRecordSize];
  unsigned char record[kRecordSize];
  if (!readRecord(tag, header, 0)) return failed("header");
  long position = (int16_t)(header[7] | header[8] << 8) + 1;
  if (position > lastIndex) position = 0;
  if (position < 0 || !readRecord(tag, record, position)) {
    return failed("current record");
  }
  for (long index = 1; index <= lastIndex; ++index) {
    if (!readRecord(tag, record, index)) return failed("record");
    size_t length = record[0] < kMaxTagLine ? record[0] : kMaxTagLine;
    if (!putText(text, record + 1, length) ||
        !putText(text, lineEnd, sizeof lineEnd)) {
      return failed("write");
    }
  }
  setCurrentIndex(header, (int16_t)position);
  if (!writeRecord(tag, header, 0)) return failed("header");
  if (close(tag) != 0) return failed("close");
  if (!flushText(text)) return failed("write");
  if (close(text) != 0) return failed("close");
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
  if (argc == 4 && strcmp(argv[1], "import") == 0) {
    return importText(argv[2], argv[3]);
  }
  if (argc == 4 && strcmp(argv[1], "extract") == 0) {
    return extractTags(argv[2], argv[3]);
  }
  if (argc == 2 && strcmp(argv[1], "usage") == 0) return showUsage();
  fputs("usage: floor import TEXT TAG | extract TAG TEXT | usage\n", stderr);
  return 2;
}
