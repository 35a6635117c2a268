/*
 * Keeps a small note file beside a file while text is appended to it, holding what is needed to
 * undo the append. WriteAppendNote belongs after the buffer is filled, because the note carries a
 * check of the buffered text, and before that text is written; RemoveAppendNote ends the append.
 * For a note left beside a file, SettleLeftAppend reads it, compares it with the file, puts the
 * old end back where the checks call for it, and deletes the note. A lock on the note tells an
 * append in progress from one left behind.
 */
#include "textio/append_intent.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "textio/buffered_writing.h"
#include "textio/replacement_file.h"

namespace vortane {
namespace {

constexpr long kPageSize = 4096;
// The file is read in pieces of this size, so a long noted text never has to fit in memory at
// once.
constexpr std::size_t kCheckChunk = std::size_t{64} * 1024;
// The bytes before the append point that tell the noted file from another.
constexpr long kLeadLength = 128;
constexpr int kNoteAttempts = 3;
// The note's first line, its numbers and the tail of at most 128 bytes.
constexpr std::size_t kLargestNote = 512;

// The tail holds the original_size - append_start bytes that the append overwrites; check covers
// the length bytes of new text.
struct AppendNote {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  long original_size = 0;
  long append_start = 0;
  long length = 0;
  std::uint64_t check = 0;
  std::uint64_t lead_check = 0;
  std::string tail;
};

// Nothing is put between directory and name, so host_directory has to bring its own separator.
std::string NotePath(const TextFile& file) {
  return file.host_directory + ".vortane-append-" + file.HostName();
}

// The value FNV-1a starts from, and so also the check of no bytes at all.
constexpr std::uint64_t kCheckStart = 0xcbf29ce484222325ULL;

// FNV-1a over the bytes, continued from an earlier value.
std::uint64_t Check(std::uint64_t value, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Without the cast a byte of 0x80 or more would be sign-extended where char is signed, and
    // change the upper bits too.
    value ^= static_cast<unsigned char>(bytes[i]);
    value *= 0x100000001b3ULL;
  }
  return value;
}

// Seven numbers of at most 20 characters with their separators take 147, which fits the 160 of
// line. With a tail of 128 bytes the note comes to 275 at most, below kLargestNote.
std::string NoteText(const TextFile& file) {
  char line[160];
  const int length = std::snprintf(
      line, sizeof line, "%llu %llu %ld %ld %zu %llu %llu\n",
      static_cast<unsigned long long>(file.device), static_cast<unsigned long long>(file.inode),
      file.original_size, file.append_start, file.fill,
      static_cast<unsigned long long>(Check(kCheckStart, file.buffer.data(), file.fill)),
      static_cast<unsigned long long>(Check(kCheckStart, file.lead.data(), file.lead.size())));
  return std::string(line, static_cast<std::size_t>(length)) + file.overwritten_tail;
}

// Takes a number and the separator after it: "12 34" with a space gives 12 and leaves "34". A
// number that runs to the end of the text is refused, since its last digits may be missing. On a
// refusal the text is not moved on.
template <typename Number>
bool TakeNumber(std::string_view& text, char end, Number* value) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (error != std::errc() || stop == text.data() + text.size() || *stop != end) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return true;
}

// A note cut short (a kill before its one write) reads as none.
bool ParseNote(std::string_view text, AppendNote* note) {
  if (!TakeNumber(text, ' ', &note->device) || !TakeNumber(text, ' ', &note->inode) ||
      !TakeNumber(text, ' ', &note->original_size) || !TakeNumber(text, ' ', &note->append_start) ||
      !TakeNumber(text, ' ', &note->length) || !TakeNumber(text, ' ', &note->check) ||
      !TakeNumber(text, '\n', &note->lead_check)) {
    return false;
  }
  note->tail = text;
  // A tail that was cut short shows here: with an old size of 5000 and an append point of 4990 it
  // must be exactly 10 bytes long. It is taken by length because it may hold any bytes, line ends
  // included.
  return note->append_start >= 0 && note->length >= 0 &&
         note->original_size - note->append_start == static_cast<long>(note->tail.size());
}

// Reads a note left beside a file, holding its lock: a note whose lock
// another holds is an append in progress.
FailureCode ReadNote(HostFiles& host, const std::string& path, bool* found, std::string* text,
                     int* lock) {
  *lock = -1;
  const int fd = host.Open(path, O_RDONLY | O_NOFOLLOW, 0);
  *found = fd >= 0;
  // No note is the usual case and no failure; found stays false.
  if (const HostError error = ErrorOf(fd)) {
    return error == HostError{ENOENT} ? FailureCode{} : OpenFailureCode(error, OpenMode::kRead);
  }
  const int held = host.HoldLock(fd);
  // A lock held elsewhere fails the call, so a live append is not touched; -ENOENT counts as no
  // note.
  if (held == -EWOULDBLOCK || held == -ENOENT) {
    host.Close(fd);
    *found = false;
    return held == -ENOENT ? FailureCode{} : FailureCode{kPermissionDenied};
  }
  *lock = held;
  text->resize(kLargestNote);
  std::size_t got = 0;
  FailureCode failure;
  // A read may give fewer bytes than asked for, so it is repeated until the end of the note or a
  // full buffer.
  while (got < text->size()) {
    const long count = host.Read(fd, text->data() + got, text->size() - got);
    if (const HostError error = ErrorOf(count)) {
      failure = ReadFailureCode(error);
      break;
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  host.Close(fd);
  text->resize(got);
  return failure;
}

// Whether the bytes before the append point are still those the note saw,
// and whether the noted text stands whole after them.
FailureCode CheckNotedFile(HostFiles& host, int fd, const AppendNote& note, bool* same_file,
                           bool* whole) {
  *same_file = false;
  *whole = false;
  const long lead_start = std::max(0L, note.append_start - kLeadLength);
  if (const HostError error = ErrorOf(host.Seek(fd, lead_start, SEEK_SET))) {
    return ReadFailureCode(error);
  }
  std::vector<char> chunk(kCheckChunk);
  std::uint64_t check = kCheckStart;
  long left = note.append_start - lead_start;
  bool in_lead = true;
  // Runs through two stretches with one loop: first the bytes before the append point, then the
  // noted text. in_lead lets it enter even with an append point of 0, where there is nothing to
  // read but the first comparison still has to be made.
  while (left > 0 || in_lead) {
    if (left == 0) {
      if (check != note.lead_check) return {};
      *same_file = true;
      in_lead = false;
      check = kCheckStart;
      left = note.length;
      continue;
    }
    // Never asks for more than the current stretch, so bytes of the text cannot slip into the
    // check of the lead.
    const std::size_t wanted = std::min(chunk.size(), static_cast<std::size_t>(left));
    const long count = host.Read(fd, chunk.data(), wanted);
    if (const HostError error = ErrorOf(count)) return ReadFailureCode(error);
    // The file ended early. Before the first comparison this leaves both answers false; after it
    // same_file is already true, and the text counts as torn.
    if (count == 0) return {};
    check = Check(check, chunk.data(), static_cast<std::size_t>(count));
    left -= count;
  }
  *whole = check == note.check;
  return {};
}

FailureCode PutBack(HostFiles& host, int fd, const AppendNote& note) {
  if (const HostError error = ErrorOf(host.Truncate(fd, note.original_size))) {
    return WriteOutFailureCode(error);
  }
  if (note.tail.empty()) return {};
  if (const HostError error = ErrorOf(host.Seek(fd, note.append_start, SEEK_SET))) {
    return ReadFailureCode(error);
  }
  return WriteAll(host, fd, note.tail.data(), note.tail.size());
}

FailureCode SettleNote(HostFiles& host, TextFile& file, const HostStat& stat,
                       const std::string& path, const std::string& text) {
  AppendNote note;
  // A note of another file under the name, or of the file as it was before
  // it was rewritten or appended to again, is only removed: a torn append
  // never leaves the file longer than the append point and the noted text.
  const long size = static_cast<long>(stat.size);
  // With an old size of 5000, an append point of 4990 and 200 noted bytes, sizes from 5000 to 5190
  // are looked into. With only 4 noted bytes the append ends inside the old file, so 5000 is the
  // one size that fits.
  if (ParseNote(text, &note) && note.device == stat.device && note.inode == stat.inode &&
      size >= note.original_size &&
      size <= std::max(note.original_size, note.append_start + note.length)) {
    bool same_file = false;
    bool whole = false;
    if (const FailureCode failure =
            CheckNotedFile(host, file.descriptor, note, &same_file, &whole)) {
      // Returns with the note still in place, so that it can be settled another time.
      return failure;
    }
    if (same_file && !whole) {
      if (const FailureCode failure = PutBack(host, file.descriptor, note)) return failure;
    }
  }
  // Deleted last: if the run stops after the old end is back, the note is still there to be
  // settled again, and putting the same bytes back twice does no harm.
  if (const HostError error = ErrorOf(host.Unlink(path)); error && error != HostError{ENOENT}) {
    return DeleteFailureCode(error);
  }
  return {};
}

}  // namespace

// Asks whether the text runs past the page its first byte falls in. From 4000, 96 bytes end
// exactly at 4096 and need no note, while 97 do.
bool NeedsAppendNote(const TextFile& file) {
  return file.append_start % kPageSize + static_cast<long>(file.fill) > kPageSize;
}

FailureCode WriteAppendNote(HostFiles& host, TextFile& file) {
  const std::string path = NotePath(file);
  int fd = -1;
  for (int attempt = 0; attempt < kNoteAttempts && fd < 0; ++attempt) {
    fd = host.Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kNewFilePermissions);
    if (const HostError error = ErrorOf(fd)) return OpenFailureCode(error, OpenMode::kWrite);
    // Held while the text is written: a later run leaves a live append alone.
    const int lock = host.HoldLock(fd);
    // The lock was not obtained, so the descriptor is given up and the name opened afresh, up to
    // kNoteAttempts times.
    if (lock == -EWOULDBLOCK || lock == -ENOENT) {
      host.Close(fd);
      fd = -1;
      continue;
    }
    file.lock_descriptor = lock;
  }
  if (fd < 0) return {kPermissionDenied};
  // Set before the write, so that RemoveAppendNote also takes away a note that was only partly
  // written.
  file.append_noted = true;
  const std::string text = NoteText(file);
  FailureCode failure = WriteAll(host, fd, text.data(), text.size());
  const HostError closed = ErrorOf(host.Close(fd));
  // A failure of the write is kept in preference to one of the close.
  if (!failure && closed) failure = WriteOutFailureCode(closed);
  return failure;
}

FailureCode RemoveAppendNote(HostFiles& host, TextFile& file) {
  if (!file.append_noted) return {};
  const HostError error = ErrorOf(host.Unlink(NotePath(file)));
  if (error && error != HostError{ENOENT}) return DeleteFailureCode(error);
  // Released only after the note is gone; otherwise another run could lock it in between and take
  // a finished append for one left behind. If the deletion fails, lock and flag stay, and the call
  // can be repeated.
  ReleaseLock(host, file);
  file.append_noted = false;
  return {};
}

// The file must be open for reading and writing, and stat must be its own. The descriptor's
// position may have moved afterwards, and the file may be shorter than stat says.
FailureCode SettleLeftAppend(HostFiles& host, TextFile& file, const HostStat& stat) {
  const std::string path = NotePath(file);
  bool found = false;
  std::string text;
  int lock = -1;
  FailureCode failure = ReadNote(host, path, &found, &text, &lock);
  if (!failure && found) failure = SettleNote(host, file, stat, path, text);
  // Held until the note is settled, and let go after a failure too.
  if (lock >= 0) host.Close(lock);
  return failure;
}

}  // namespace vortane
