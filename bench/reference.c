/* A yardstick for the filing benchmark: a minimal program that makes the same
 * files, byte for byte, as vortane does for the benchmark's stations
 * (make_station.py "messages": HALDREN.CFG with area DATA, limit 1000 (999),
 * capture VORTANE.MSG, no command-line arguments), with as few system calls as
 * those file effects take.
 *
 * It is right only for those stations: a well-formed capture (six header lines
 * per message, CR LF line ends, no end-of-file mark, bodies under the cap) and
 * counter and index files that it or vortane wrote. It is not a second
 * implementation: nothing else is handled, and any failure ends it with a
 * message on standard error and exit status 1.
 *
 * Per pass: the counter file is read and rewritten (hidden file and rename);
 * the message file is written (hidden file and rename); the index file is read
 * and appended to while it holds fewer than 100 lines, else rewritten with 100
 * lines (hidden file and rename); one status line goes to standard output. At
 * the end one syncfs makes everything durable before the capture file is
 * deleted; then the report file is written (hidden file and rename). Every name
 * is opened relative to a directory descriptor, nothing is stat'ed, and each
 * file is written with one write. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kReadChunk = 1 << 16, kBodyCap = 32000, kIndexLines = 100 };

static const char kHidden[] = ".reference.tmp";

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "reference: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* A growing byte buffer. */
typedef struct {
  char* bytes;
  size_t length;
  size_t room;
} Buffer;

static void Reserve(Buffer* buffer, size_t more) {
  if (buffer->length + more <= buffer->room) return;
  size_t room = buffer->room ? buffer->room : 4096;
  while (room < buffer->length + more) room *= 2;
  buffer->bytes = realloc(buffer->bytes, room);
  if (!buffer->bytes) Fail("out of memory for", "a buffer");
  buffer->room = room;
}

static void Append(Buffer* buffer, const char* bytes, size_t length) {
  Reserve(buffer, length);
  memcpy(buffer->bytes + buffer->length, bytes, length);
  buffer->length += length;
}

static void AppendText(Buffer* buffer, const char* text) { Append(buffer, text, strlen(text)); }

static void AppendLine(Buffer* buffer, const char* bytes, size_t length) {
  Append(buffer, bytes, length);
  Append(buffer, "\r\n", 2);
}

/* The number text of a whole number that is not negative: a space, then the digits. */
static size_t NumberText(char* out, long number) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = (char)('0' + number % 10);
    number /= 10;
  } while (number > 0);
  out[0] = ' ';
  for (size_t i = 0; i < count; ++i) out[1 + i] = digits[count - 1 - i];
  return count + 1;
}

/* Writes a whole file through a hidden file in the same directory and a rename. */
static void Replace(int directory, const char* name, const char* bytes, size_t length) {
  int fd = openat(directory, kHidden, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("cannot create the hidden file for", name);
  if (write(fd, bytes, length) != (ssize_t)length) Fail("cannot write", name);
  if (close(fd) != 0) Fail("cannot close", name);
  if (renameat(directory, kHidden, directory, name) != 0) Fail("cannot rename into", name);
}

/* The capture file, read forward in chunks; a line stays valid until the next read. */
typedef struct {
  int fd;
  char* bytes;
  size_t room, position, fill;
  int ended;
} Capture;

static void Refill(Capture* capture) {
  if (capture->position > 0) {
    memmove(capture->bytes, capture->bytes + capture->position, capture->fill - capture->position);
    capture->fill -= capture->position;
    capture->position = 0;
  }
  if (capture->room - capture->fill < kReadChunk) {
    capture->room *= 2;
    capture->bytes = realloc(capture->bytes, capture->room);
    if (!capture->bytes) Fail("out of memory for", "the capture");
  }
  ssize_t got = read(capture->fd, capture->bytes + capture->fill, capture->room - capture->fill);
  if (got < 0) Fail("cannot read", "VORTANE.MSG");
  if (got == 0) capture->ended = 1;
  capture->fill += (size_t)got;
}

static int CaptureAtEnd(Capture* capture) {
  if (capture->position == capture->fill && !capture->ended) Refill(capture);
  return capture->position == capture->fill;
}

/* The next line without its CR LF; fails at the end of the data. */
static const char* ReadLine(Capture* capture, size_t* length) {
  for (;;) {
    char* start = capture->bytes + capture->position;
    size_t left = capture->fill - capture->position;
    char* line_feed = memchr(start, '\n', left);
    if (line_feed || (capture->ended && left > 0)) {
      size_t taken = line_feed ? (size_t)(line_feed - start) + 1 : left;
      size_t line = line_feed ? taken - 1 : taken;
      if (line > 0 && start[line - 1] == '\r') --line;
      capture->position += taken;
      *length = line;
      return start;
    }
    if (capture->ended) {
      errno = 0;
      Fail("input past end of file in", "VORTANE.MSG");
    }
    Refill(capture);
  }
}

static int BeginsWith(const char* line, size_t length, const char* prefix) {
  return length >= 10 && memcmp(line, prefix, 10) == 0;
}

static void PutTwoDigits(char* out, int value) {
  out[0] = (char)('0' + value / 10 % 10);
  out[1] = (char)('0' + value % 10);
}

/* Local date text (MM-DD-YYYY) and time text (HH:MM:SS) of now; the conversion is
 * redone only when the second has changed. */
static void Now(char date[11], char clock[9]) {
  static time_t last = (time_t)-1;
  static struct tm local;
  time_t now = time(NULL);
  if (now != last) {
    localtime_r(&now, &local);
    last = now;
  }
  const int year = local.tm_year + 1900;
  PutTwoDigits(date, local.tm_mon + 1);
  PutTwoDigits(date + 3, local.tm_mday);
  PutTwoDigits(date + 6, year / 100);
  PutTwoDigits(date + 8, year % 100);
  date[2] = date[5] = '-';
  date[10] = '\0';
  PutTwoDigits(clock, local.tm_hour);
  PutTwoDigits(clock + 3, local.tm_min);
  PutTwoDigits(clock + 6, local.tm_sec);
  clock[2] = clock[5] = ':';
  clock[8] = '\0';
}

typedef struct {
  char call[64];
  char directory[256];
  long limit;
} Setup;

static const char* NextLine(const char** cursor, const char* end, size_t* length) {
  const char* start = *cursor;
  const char* line_feed = memchr(start, '\n', (size_t)(end - start));
  const char* stop = line_feed ? line_feed : end;
  *cursor = line_feed ? line_feed + 1 : end;
  *length = (size_t)(stop - start);
  if (*length > 0 && start[*length - 1] == '\r') --*length;
  return start;
}

/* The station call, the directory of area DATA (slashes for backslashes) and its limit. */
static Setup ReadSetup(int station) {
  Setup setup = {.call = "", .directory = "", .limit = 0};
  char text[8192];
  int fd = openat(station, "HALDREN.CFG", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", "HALDREN.CFG");
  ssize_t got = read(fd, text, sizeof text);
  if (got < 0) Fail("cannot read", "HALDREN.CFG");
  close(fd);
  const char* cursor = text;
  const char* end = text + got;
  size_t length;
  for (int kept = 0; kept < 5 && cursor < end;) {
    const char* line = NextLine(&cursor, end, &length);
    if (length == 0) continue;
    if (kept++ > 0) continue;
    while (length > 0 && line[length - 1] == ' ') --length;
    while (length > 0 && line[0] == ' ') ++line, --length;
    if (length >= sizeof setup.call) length = sizeof setup.call - 1;
    for (size_t i = 0; i < length; ++i)
      setup.call[i] = (char)(line[i] >= 'a' && line[i] <= 'z' ? line[i] - 32 : line[i]);
  }
  while (cursor < end) {
    const char* line = NextLine(&cursor, end, &length);
    char area[4] = {' ', ' ', ' ', ' '};
    memcpy(area, line, length < 4 ? length : 4);
    if (memcmp(area, "DATA", 4) != 0) continue;
    const char* space = memchr(line, ' ', length);
    size_t used = strlen(setup.directory);
    for (const char* c = space; c && c < line + length && used + 1 < sizeof setup.directory; ++c)
      if ((unsigned char)*c > 32) setup.directory[used++] = *c == '\\' ? '/' : *c;
    setup.directory[used] = '\0';
    const char* limit = NextLine(&cursor, end, &length);
    if (length == 4 && memcmp(limit, "1000", 4) == 0) {
      setup.limit = 999;
    } else {
      long hundreds = length > 0 && limit[0] >= '0' && limit[0] <= '9' ? limit[0] - '0' : 0;
      setup.limit = hundreds * 100 - 1 < 200 ? 199 : hundreds * 100 - 1;
    }
  }
  return setup;
}

/* Reads the counter file and rewrites it with the next number. */
static long TakeMessageNumber(int station, long number, long limit) {
  int fd = openat(station, "LASTDATA", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[64];
    ssize_t got = read(fd, text, sizeof text);
    if (got <= 0) Fail("cannot read", "LASTDATA");
    close(fd);
    ssize_t i = 0;
    while (i < got && text[i] == ' ') ++i;
    long value = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    number = value + 1;
  } else if (errno != ENOENT) {
    Fail("cannot open", "LASTDATA");
  }
  if (number > limit) number = 0;
  if (number == 0) number = 1;
  char text[32];
  size_t length = NumberText(text, number);
  memcpy(text + length, "\r\n", 2);
  Replace(station, "LASTDATA", text, length + 2);
  return number;
}

/* Records the index line in the index file of its hundred. */
static void RecordIndexLine(int directory, const char* index_line, size_t length, Buffer* old,
                            Buffer* rewrite) {
  char name[] = "DATA0.IDX";
  name[4] = index_line[1];
  int fd = openat(directory, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) Fail("cannot open", name);
    rewrite->length = 0;
    AppendLine(rewrite, index_line, length);
    Replace(directory, name, rewrite->bytes, rewrite->length);
    return;
  }
  /* A short read of a regular file is its end. */
  old->length = 0;
  for (;;) {
    Reserve(old, 8192);
    ssize_t got = read(fd, old->bytes + old->length, old->room - old->length);
    if (got < 0) Fail("cannot read", name);
    old->length += (size_t)got;
    if (old->length < old->room) break;
  }
  const char* cursor = old->bytes;
  const char* end = old->bytes + old->length;
  rewrite->length = 0;
  int lines = 0;
  while (cursor < end && lines < kIndexLines) {
    size_t line_length;
    const char* line = NextLine(&cursor, end, &line_length);
    ++lines;
    if (line_length >= 4 && memcmp(line, index_line, 4) == 0)
      AppendLine(rewrite, index_line, length);
    else
      AppendLine(rewrite, line, line_length);
  }
  if (lines < kIndexLines) {
    /* The read left the offset at the end of the file. */
    rewrite->length = 0;
    AppendLine(rewrite, index_line, length);
    if (write(fd, rewrite->bytes, rewrite->length) != (ssize_t)rewrite->length)
      Fail("cannot append to", name);
    if (close(fd) != 0) Fail("cannot close", name);
    return;
  }
  close(fd);
  Replace(directory, name, rewrite->bytes, rewrite->length);
}

static void ShowStatus(const char* text, size_t length) {
  if (write(STDOUT_FILENO, text, length) != (ssize_t)length) Fail("cannot write", "the status");
}

int main(void) {
  int station = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (station < 0) Fail("cannot open", "the station directory");
  Capture capture = {.fd = openat(station, "VORTANE.MSG", O_RDONLY | O_CLOEXEC),
                     .room = 2 * kReadChunk};
  if (capture.fd < 0) {
    if (errno == ENOENT) return 0;
    Fail("cannot open", "VORTANE.MSG");
  }
  capture.bytes = malloc(capture.room);
  const Setup setup = ReadSetup(station);
  int directory = openat(station, setup.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail("cannot open", setup.directory);
  static const char kStart[] = "SRV>:Vortane V2.13F processing files\n";
  ShowStatus(kStart, sizeof kStart - 1);

  Buffer message = {0}, from = {0}, index_line = {0}, report = {0};
  Buffer old_index = {0}, new_index = {0};
  int look_ahead = 0;
  long number = 0, filed = 0;
  while (!CaptureAtEnd(&capture)) {
    number = TakeMessageNumber(station, number, setup.limit);
    char extension[5];
    snprintf(extension, sizeof extension, ".%03ld", number);

    /* Search for a From line; the one that ended the last body comes first. */
    const char* line;
    size_t length;
    for (;;) {
      if (!look_ahead) {
        if (CaptureAtEnd(&capture)) goto end_of_input;
        line = ReadLine(&capture, &length);
        if (!BeginsWith(line, length, "From    : ")) continue;
        from.length = 0;
        Append(&from, line, length);
      }
      look_ahead = 0;
      break;
    }
    line = ReadLine(&capture, &length);
    if (!BeginsWith(line, length, "To      : ")) continue;
    message.length = 0;
    AppendLine(&message, line, length);
    Append(&message, from.bytes, from.length);
    AppendText(&message, " -- ( Reply to this station )\r\n");
    line = ReadLine(&capture, &length);
    if (!BeginsWith(line, length, "Date    : ")) {
      errno = 0;
      Fail("a message without its Date line in", "VORTANE.MSG");
    }
    char date[11], clock[9];
    Now(date, clock);
    Append(&message, line, length);
    AppendText(&message, " --  Filed by Grisel as DATA");
    AppendText(&message, extension);
    AppendText(&message, " on ");
    AppendText(&message, date);
    AppendText(&message, "\r\n");
    line = ReadLine(&capture, &length);
    if (!BeginsWith(line, length, "Msgid   : ")) continue;
    AppendLine(&message, line, length);
    line = ReadLine(&capture, &length);
    if (!BeginsWith(line, length, "Subject : ")) continue;
    AppendLine(&message, line, length);
    /* The index line is made now: the body may end at the next From line. */
    const char* sender = from.bytes + 10;
    const char* space = memchr(sender, ' ', from.length - 10);
    index_line.length = 0;
    AppendText(&index_line, extension);
    AppendText(&index_line, " < ");
    Append(&index_line, sender, space ? (size_t)(space - sender) : from.length - 10);
    AppendText(&index_line, ", ");
    Append(&index_line, line + 9, length - 9);
    ReadLine(&capture, &length); /* the Path line is not kept */
    Append(&message, "\r\n", 2);
    size_t body_start = message.length;
    while (!CaptureAtEnd(&capture)) {
      line = ReadLine(&capture, &length);
      if (BeginsWith(line, length, "From    : ")) {
        from.length = 0;
        Append(&from, line, length);
        look_ahead = 1;
        break;
      }
      if (message.length - body_start < kBodyCap) AppendLine(&message, line, length);
    }

    char name[] = "DATA.000";
    memcpy(name + 4, extension, 4);
    Replace(directory, name, message.bytes, message.length);

    RecordIndexLine(directory, index_line.bytes, index_line.length, &old_index, &new_index);

    AppendText(&report, "Filed by Vortane ");
    AppendLine(&report, index_line.bytes, index_line.length);
    ++filed;

    char status[] = "SRV>:Vortane V2.13F processing DATA.000\n";
    memcpy(status + 35, extension, 4);
    ShowStatus(status, sizeof status - 1);
  }
end_of_input:
  close(capture.fd);
  close(directory);
  if (syncfs(station) != 0) Fail("cannot flush", "the station");
  if (unlinkat(station, "VORTANE.MSG", 0) != 0) Fail("cannot delete", "VORTANE.MSG");
  char date[11], clock[9];
  Now(date, clock);
  char count[24];
  count[NumberText(count, filed)] = '\0';
  char final[96];
  int final_length =
      snprintf(final, sizeof final, "SRV>:Vortane ran at (%s) %s Files  processed\n", clock, count);
  ShowStatus(final, (size_t)final_length);
  if (filed == 0) return 0;

  Buffer file = {0};
  AppendText(&file, "SP ");
  AppendText(&file, setup.call);
  AppendText(&file, " $ < ");
  AppendText(&file, setup.call);
  AppendText(&file, "\r\nVortane report >\r\nZELTDATA ");
  Now(date, clock);
  AppendText(&file, date);
  AppendText(&file, " /");
  AppendText(&file, clock);
  AppendText(&file, "\r\n");
  Append(&file, report.bytes, report.length);
  AppendText(&file, "\r\n");
  for (int i = 0; i < 64; ++i) Append(&file, "-", 1);
  AppendText(&file, "\r\n/EX\r\n");
  Replace(station, "VORTANE.OUT", file.bytes, file.length);
  return 0;
}
