/*
 * Turns a batch's pending renames and its progress record bytes into a checked text and back, and
 * carries out what such a text describes. Encoding writes a heading, a line for each rename, an
 * optional record entry and a closing digest of everything before it. Decoding compares that
 * digest before it parses any entry, so a torn note gives no partial result. Finishing settles the
 * record first and the renames after it, and can be repeated with the same note, as each step
 * first looks at whether it is already done.
 */
#include "textio/commit_note.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "textio/buffered_writing.h"
#include "textio/stream_digest.h"
#include "textio/text_file.h"

namespace vortane {
namespace {

constexpr std::string_view kHeading = "vortane commit 1\n";
constexpr std::string_view kCheckHeading = "check ";
constexpr std::size_t kCheckDigits = 16;

// A text as its length, a colon and its bytes, so that any byte may stand in it.
void AppendCounted(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

class NoteReader {
 public:
  explicit NoteReader(std::string_view bytes) : rest_(bytes) {}

  // On a mismatch nothing is consumed, so the decoder can try one entry word after another.
  bool Take(std::string_view expected) {
    if (rest_.substr(0, expected.size()) != expected) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  bool Number(std::uint64_t* value, char stop) {
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), *value);
    // The stop must follow the digits and is consumed with them; the test for the end comes before
    // *end is read, which would otherwise lie past the view. A sign, a leading space or a value
    // too large for 64 bits is refused by from_chars.
    if (error != std::errc() || end == rest_.data() || end == rest_.data() + rest_.size() ||
        *end != stop) {
      return false;
    }
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()) + 1);
    return true;
  }
  bool Counted(std::string* text) {
    std::uint64_t size = 0;
    // A length beyond what is left is refused here, since substr would quietly give a shorter
    // text.
    if (!Number(&size, ':') || size > rest_.size()) return false;
    text->assign(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::string CheckText(std::string_view payload) {
  char digits[kCheckDigits + 1];
  // Zero padding keeps the digest at 16 digits whatever its value; the decoder's length test
  // counts on that.
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(DigestOf(payload)));
  return std::string(digits, kCheckDigits);
}

// The record ends with the note's bytes afterwards. A record shorter than
// where they go, or one that holds other entries past them, is another
// record than the note's: it is left alone.
bool FinishRecord(HostFiles& host, const CommitNote& note) {
  const long offset = static_cast<long>(note.record_offset);
  int fd = host.Open(note.record_path, O_RDWR | O_NOFOLLOW, 0);
  // Only a record whose bytes start at offset 0 is made anew; a missing one that should already
  // hold earlier bytes counts as settled.
  if (fd == -ENOENT && offset == 0) {
    fd = host.Open(note.record_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFilePermissions);
  }
  if (fd == -ENOENT) return true;
  if (fd < 0) return false;
  bool done = false;
  const long size = host.Seek(fd, 0, SEEK_END);
  const long end = offset + static_cast<long>(note.record_bytes.size());
  // With offset 100 and 20 bytes, a size of 99 or 121 is left alone, while one from 100 to 120 is
  // compared with the note.
  if (size >= 0 && (size < offset || size > end)) {
    done = true;
  } else if (size >= 0 && host.Seek(fd, offset, SEEK_SET) == offset) {
    std::vector<char> had;
    if (!ReadAll(host, fd, had) && std::string_view(had.data(), had.size()) == note.record_bytes) {
      // Cutting back to the offset first means a partial tail, say 10 of the 20 bytes, is replaced
      // and not added to.
      done = true;
    } else if (host.Truncate(fd, offset) == 0 && host.Seek(fd, offset, SEEK_SET) == offset) {
      done = !WriteAll(host, fd, note.record_bytes.data(), note.record_bytes.size());
    }
  }
  host.Close(fd);
  return done;
}

}  // namespace

// A rename of "a" to "bc" becomes the line "rename 1:a2:bc".
std::string EncodeCommitNote(const CommitNote& note) {
  std::string payload(kHeading);
  for (const auto& rename : note.renames) {
    payload += "rename ";
    AppendCounted(payload, rename.from);
    AppendCounted(payload, rename.to);
    payload += '\n';
  }
  if (!note.record_path.empty()) {
    payload += "record ";
    payload += std::to_string(note.record_offset);
    payload += ' ';
    AppendCounted(payload, note.record_path);
    AppendCounted(payload, note.record_bytes);
    payload += '\n';
  }
  std::string bytes = payload;
  bytes += kCheckHeading;
  bytes += CheckText(payload);
  bytes += '\n';
  return bytes;
}

std::optional<CommitNote> DecodeCommitNote(std::string_view bytes) {
  // The last heading is the one sought, as a path or the record bytes may contain the same word;
  // exactly 16 digits and a newline must follow it.
  const std::size_t check_at = bytes.rfind(kCheckHeading);
  if (check_at == std::string_view::npos ||
      bytes.size() != check_at + kCheckHeading.size() + kCheckDigits + 1 || bytes.back() != '\n') {
    return std::nullopt;
  }
  const std::string_view payload = bytes.substr(0, check_at);
  if (bytes.substr(check_at + kCheckHeading.size(), kCheckDigits) != CheckText(payload)) {
    return std::nullopt;
  }
  NoteReader reader(payload);
  if (!reader.Take(kHeading)) return std::nullopt;
  CommitNote note;
  while (!reader.AtEnd()) {
    if (reader.Take("rename ")) {
      CommitNote::Rename rename;
      if (!reader.Counted(&rename.from) || !reader.Counted(&rename.to) || !reader.Take("\n")) {
        return std::nullopt;
      }
      note.renames.push_back(std::move(rename));
    } else if (reader.Take("record ")) {
      if (!reader.Number(&note.record_offset, ' ') || !reader.Counted(&note.record_path) ||
          !reader.Counted(&note.record_bytes) || !reader.Take("\n")) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return note;
}

std::string CommitNoteName(const std::string& token, long count) {
  return std::string(kCommitNotePrefix) + token + "-" + std::to_string(count);
}

bool ParseCommitNoteName(const std::string& host_name, std::string* token, long* count) {
  const std::string_view name = host_name;
  if (name.substr(0, kCommitNotePrefix.size()) != kCommitNotePrefix) return false;
  const std::string_view rest = name.substr(kCommitNotePrefix.size());
  // The last dash splits the name, so a token may hold dashes itself: "a-b-12" gives the token
  // "a-b" and the count 12.
  const std::size_t dash = rest.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  const auto [end, error] =
      std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), *count);
  if (error != std::errc() || end != rest.data() + rest.size()) return false;
  token->assign(rest.substr(0, dash));
  return true;
}

// A record that cannot be settled stops the work before any rename. After a false, a later call
// passes over the renames already made, because their hidden names are gone.
bool FinishCommit(HostFiles& host, const CommitNote& note) {
  if (!note.record_path.empty() && !FinishRecord(host, note)) return false;
  for (const auto& rename : note.renames) {
    HostStat stat;
    const int there = host.Stat(rename.from, &stat);
    if (there == -ENOENT) continue;  // put in place before the run ended
    if (there < 0 || host.Rename(rename.from, rename.to) < 0) return false;
  }
  return true;
}

}  // namespace vortane
