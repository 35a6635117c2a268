/*
 * Opens a text file for appending, finds where new text goes in, and can put the old ending back.
 * OpenAppend records size, append point and overwritten bytes in the TextFile, and
 * WriteOutAppended and PutBackAppended then work from that state, so it has to run first. Opening
 * failures are raised, while WriteOutAppended returns its failure and leaves the putting back to
 * its caller.
 */
#include "textio/append_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "textio/append_intent.h"
#include "textio/buffered_writing.h"

namespace vortane {
namespace {

constexpr long kAppendLookBack = 128;

// The descriptor becomes -1 before the raise because PutBackAppended takes a negative one as
// closed and opens the path again.
[[noreturn]] void GiveUpOpening(HostFiles& host, TextFile& file, FailureCode failure) {
  host.Close(file.descriptor);
  file.descriptor = -1;
  RaiseFailure(failure);
}

// With 200 bytes, reading starts at 72; a mark at index 100 of that tail gives append point 172,
// 28 bytes to keep for putting back, and 100 bytes of lead.
void FindAppendPoint(HostFiles& host, TextFile& file) {
  auto fail = [&](long result) { GiveUpOpening(host, file, ReadFailureCode(ErrorOf(result))); };
  const long size = host.Seek(file.descriptor, 0, SEEK_END);
  if (size < 0) fail(size);
  file.original_size = size;
  file.append_start = size;
  if (size == 0) return;
  const long start = std::max(0L, size - kAppendLookBack);
  if (const long at = host.Seek(file.descriptor, start, SEEK_SET); at < 0) fail(at);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const long count = host.Read(file.descriptor, tail.data() + got, tail.size() - got);
    if (count < 0) fail(count);
    // The file may end sooner than its measured size; the resize below then drops the unread zero
    // filling.
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  tail.resize(got);
  const std::size_t mark = AppendPointIn(tail);
  if (mark != tail.size()) {
    file.append_start = start + static_cast<long>(mark);
    file.overwritten_tail = tail.substr(mark);
    file.lead = tail.substr(0, mark);
  } else {
    file.lead = tail;
    file.append_start = start + static_cast<long>(got);
  }
  // Without a mark the read has left the file at the append point already.
  if (file.append_start == start + static_cast<long>(got)) return;
  if (const long at = host.Seek(file.descriptor, file.append_start, SEEK_SET); at < 0) fail(at);
}

}  // namespace

// The result counts from the start of the bytes given: of 300, only a mark at 172 or later is
// found, otherwise 300 is returned.
std::size_t AppendPointIn(std::string_view bytes) {
  const std::size_t from =
      bytes.size() > static_cast<std::size_t>(kAppendLookBack) ? bytes.size() - kAppendLookBack : 0;
  const std::size_t mark = bytes.find(kEndOfFileMark, from);
  return mark == std::string_view::npos ? bytes.size() : mark;
}

void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat, bool settle_note) {
  if (!stat.owner_writable) RaiseFailure(kPathFileAccessError);
  // A symbolic link is never appended through: text from the radio would
  // land in whatever file it names.
  const int fd = host.Open(file.host_path, O_RDWR | O_NOFOLLOW, 0);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kAppend));
  file.descriptor = fd;
  file.device = stat.device;
  file.inode = stat.inode;
  if (settle_note) {
    // This comes before the append point is sought, so that size and tail are read from the
    // settled file.
    if (const FailureCode failure = SettleLeftAppend(host, file, stat)) {
      GiveUpOpening(host, file, failure);
    }
  }
  FindAppendPoint(host, file);
}

void RefuseLinkInPlaceOfNewFile(HostFiles& host, const TextFile& file) {
  // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer.
  const int fd = host.Open(file.host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd >= 0) host.Close(fd);
  const HostError error = ErrorOf(fd);
  if (error == HostError{ENOENT}) return;
  // A link, or a file that appeared meanwhile, is not created over.
  if (!error || error == HostError{ELOOP}) RaiseFailure(kPathFileAccessError);
  RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
}

void PutBackAppended(HostFiles& host, TextFile& file) {
  int fd = file.descriptor;
  if (fd < 0) fd = host.Open(file.host_path, O_WRONLY | O_NOFOLLOW, 0);
  if (fd < 0) return;
  // Cutting drops what grew past the old size; the kept tail then covers what was overwritten
  // before it.
  host.Truncate(fd, file.original_size);
  if (!file.overwritten_tail.empty() && host.Seek(fd, file.append_start, SEEK_SET) >= 0) {
    (void)WriteAll(host, fd, file.overwritten_tail.data(), file.overwritten_tail.size());
  }
  if (fd != file.descriptor) host.Close(fd);
  (void)RemoveAppendNote(host, file);
}

FailureCode WriteOutAppended(HostFiles& host, TextFile& file) {
  if (NeedsAppendNote(file)) {
    // Returning here means WriteOut has not yet run.
    if (const FailureCode failure = WriteAppendNote(host, file)) return failure;
  }
  // A note that cannot be removed fails the append, which is then put back:
  // the note would otherwise stand for a text that later appends follow.
  if (const FailureCode failure = WriteOut(host, file)) return failure;
  return RemoveAppendNote(host, file);
}

}  // namespace vortane
