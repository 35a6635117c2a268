/*
 * Supports adding text to an existing file in a way that can be undone. It finds where the text
 * goes, keeps a running digest of the bytes from there on, and journals the append.
 * JournalAppendBegins must come before the file is changed and JournalAppendEnds after;
 * RestoreTail puts the old end back.
 */
#include "store/append_file.h"

#include <cassert>
#include <cstdio>

#include "store/own_file.h"
#include "store/stream_digest.h"

namespace vortane {

// Gives the first end-of-file mark within the look-back, so new text overwrites it, or else the
// size. With a look-back of 128, a search of 1000 bytes would start at 872.
std::size_t AppendPointIn(std::string_view bytes) {
  const std::size_t from =
      bytes.size() > static_cast<std::size_t>(kAppendLookBack) ? bytes.size() - kAppendLookBack : 0;
  const std::size_t mark = bytes.find(kEndOfFileMark, from);
  return mark == std::string_view::npos ? bytes.size() : mark;
}

// The digest starts at append_start; earlier bytes of the file are not part of it.
void ExtendedBytes::Begin(std::uint64_t append_start, std::string_view overwritten_tail) {
  digested_ = StreamDigest();
  kept_from_ = append_start;
  kept_.assign(overwritten_tail);
}

void ExtendedBytes::Write(std::uint64_t at, std::string_view bytes) {
  assert(at >= kept_from_ && at <= End());
  const auto offset = static_cast<std::size_t>(at - kept_from_);
  // With 10 bytes kept from 500, writing 3 at 502 leaves those from 505 on. Writing 5 at 508 goes
  // past the end instead: 8 bytes stay and the end moves to 513.
  if (offset + bytes.size() < kept_.size()) {
    // Old bytes after the text stay as they were.
    kept_.replace(offset, bytes.size(), bytes);
    return;
  }
  kept_.resize(offset);
  kept_ += bytes;
  // Only the file's last bytes may be written over by a later pass.
  const auto keep = static_cast<std::size_t>(kAppendLookBack);
  if (kept_.size() <= keep) return;
  const std::size_t settled = kept_.size() - keep;
  // Bytes given to the digest cannot be taken back, so only those before the look-back go in, and
  // before they are erased.
  digested_.Add(std::string_view(kept_).substr(0, settled));
  kept_.erase(0, settled);
  kept_from_ += settled;
}

std::uint64_t ExtendedBytes::Digest() const {
  // Works on a copy, so writing can go on afterwards.
  StreamDigest all = digested_;
  all.Add(kept_);
  return all.Value();
}

// The journal's account of the append, before it is written.
FailureCode JournalAppendBegins(const AppendRecord& record, const AppendedText& append) {
  JournalAppend line;
  line.directory = record.directory;
  line.name = append.name;
  line.original_size = append.original_size;
  line.append_start = append.append_start;
  line.length = append.text.size();
  line.digest = DigestOf(append.text);
  line.lead_length = append.lead.size();
  line.lead_digest = DigestOf(append.lead);
  line.tail = append.overwritten_tail;
  if (const FailureCode failure = record.journal.AppendLines(AppendBeginsLine(line))) {
    return failure;
  }
  // A power cut must never leave the text without what puts it back.
  return record.journal.Flush();
}

FailureCode JournalAppendEnds(HostFiles& host, int fd, const AppendRecord& record) {
  // The text is made durable first, so the closing line cannot vouch for bytes a power cut could
  // still lose.
  if (const HostError error = ErrorOf(host.Fsync(fd))) return WriteOutFailureCode(error);
  return record.journal.AppendLines(AppendEndsLine());
}

FailureCode RestoreTail(HostFiles& host, int fd, std::uint64_t original_size,
                        std::uint64_t append_start, std::string_view tail) {
  // With an original size of 1000 and an append at 990, a file grown to 1040 is cut to 1000, then
  // its 10 old bytes are rewritten at 990.
  if (const HostError error = ErrorOf(host.Truncate(fd, static_cast<long>(original_size)))) {
    return WriteOutFailureCode(error);
  }
  if (tail.empty()) return {};
  if (const long at = host.Seek(fd, static_cast<long>(append_start), SEEK_SET); at < 0) {
    return WriteOutFailureCode(ErrorOf(at));
  }
  return WriteAll(host, fd, tail.data(), tail.size());
}

}  // namespace vortane
