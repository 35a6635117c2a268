/*
 * Opens an existing file so that new text goes at its end-of-file mark or its end, later writes
 * that text, and can put the file back. Both ways of opening fill the channel's AppendState with
 * the old size, the append point, the bytes before it and the bytes to be overwritten.
 * WriteOutAppended hands these to the journal and PutBackAppended restores from them, so an
 * opening must come first. Openings raise their failures; the later two steps return them.
 */
#include "textio/channel_append.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "store/journal.h"
#include "store/own_file.h"
#include "textio/buffered_writing.h"

namespace vortane {
namespace {

// Needs an open descriptor. It is set to -1 before the raise, so later code does not take the
// closed one for open.
[[noreturn]] void GiveUpOpening(HostFiles& host, TextFile& file, FailureCode failure) {
  host.Close(file.descriptor);
  file.descriptor = -1;
  RaiseFailure(failure);
}

// Only the file's last bytes are searched. With a look-back of 128, a file of 1000 bytes is read
// from 872; a mark at index 100 gives append point 972, a lead of 100 bytes and an overwritten
// tail of 28.
void FindAppendPoint(HostFiles& host, TextFile& file) {
  auto fail = [&](long result) { GiveUpOpening(host, file, ReadFailureCode(ErrorOf(result))); };
  AppendState& append = file.Append();
  const long size = host.Seek(file.descriptor, 0, SEEK_END);
  if (size < 0) fail(size);
  append.original_size = size;
  append.append_start = size;
  if (size == 0) return;
  const long start = std::max(0L, size - kAppendLookBack);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  if (const HostError error =
          ReadBytesAt(host, file.descriptor, static_cast<std::uint64_t>(start), tail)) {
    GiveUpOpening(host, file, ReadFailureCode(error));
  }
  // The read cuts tail to what the file held, so without a mark the append point follows the bytes
  // really read.
  const std::size_t got = tail.size();
  const std::size_t mark = AppendPointIn(tail);
  if (mark != tail.size()) {
    append.append_start = start + static_cast<long>(mark);
    append.overwritten_tail = tail.substr(mark);
    append.lead = tail.substr(0, mark);
  } else {
    append.lead = tail;
    append.append_start = start + static_cast<long>(got);
  }
  // Without a mark the read has left the file at the append point already.
  if (append.append_start == start + static_cast<long>(got)) return;
  // WriteOut passes no offset, so the descriptor must stand at the append point before any text is
  // written.
  if (const long at = host.Seek(file.descriptor, append.append_start, SEEK_SET); at < 0) fail(at);
}

}  // namespace

void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat) {
  if (!stat.owner_writable) RaiseFailure(kPathFileAccessError);
  // A symbolic link is never appended through: text from the radio would
  // land in whatever file it names.
  const int fd = OpenUnfollowed(host, file.host_path, O_RDWR);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kAppend));
  file.descriptor = fd;
  BeginState<AppendState>(file);
  FindAppendPoint(host, file);
}

bool OpenBatchExtension(HostFiles& host, FileBatch& batch, TextFile& file) {
  const ExtendedBytes* known = batch.ExtensionOf(file.identity);
  if (known == nullptr && !batch.MayBeginExtension(file.identity, file.host_directory)) {
    return false;
  }
  const OwnFile own = TryOpenOwnFile(host, file.host_path, O_RDWR);
  const bool trusted = own.kind == OwnFile::Kind::kOpen && own.stat.owner_writable &&
                       TrustOf(own.stat, host.RunUser()) == JournalRefusal::kNone;
  if (!trusted) {
    if (own.kind == OwnFile::Kind::kOpen) host.Close(own.descriptor);
    // A first pass can still fall back to a held file; a later one cannot, as the batch's earlier
    // text is already in the file.
    if (known == nullptr) return false;
    // The file the batch wrote in is no longer there as it was.
    RaiseFailure(own.kind == OwnFile::Kind::kRefused ? OpenFailureCode(own.error, OpenMode::kAppend)
                                                     : FailureCode{kPathFileAccessError});
  }
  file.descriptor = own.descriptor;
  auto& append = BeginState<AppendState>(file);
  FindAppendPoint(host, file);
  // From here PutBytes writes out each full buffer instead of growing it, and WriteOut records the
  // bytes in extended and moves write_at on.
  append.extends_batch = true;
  append.write_at = static_cast<std::uint64_t>(append.append_start);
  if (known == nullptr) {
    ExtensionStart start;
    start.identity = file.identity;
    start.host_directory = file.host_directory;
    start.host_path = file.host_path;
    start.file = CopyIdentity::Of(own.stat);
    start.original_size = static_cast<std::uint64_t>(append.original_size);
    start.append_start = append.write_at;
    start.lead = append.lead;
    start.overwritten_tail = append.overwritten_tail;
    // Nothing has been written yet, so a failure here only needs the descriptor closed.
    if (const FailureCode failure = batch.BeginExtension(start)) {
      GiveUpOpening(host, file, failure);
    }
    known = batch.ExtensionOf(file.identity);
  } else if (static_cast<std::uint64_t>(append.original_size) != known->End()) {
    // Another program has cut or written the file since the last pass.
    GiveUpOpening(host, file, FailureCode{kPathFileAccessError});
  }
  append.extended = *known;
  return true;
}

// Returns only when nothing has the name; each other outcome raises.
void RefuseLinkInPlaceOfNewFile(HostFiles& host, const TextFile& file) {
  const int fd = OpenUnfollowed(host, file.host_path, O_RDONLY);
  if (fd >= 0) host.Close(fd);
  const HostError error = ErrorOf(fd);
  if (IsNotThere(error)) return;
  // A link, or a file that appeared meanwhile, is not created over.
  if (!error || IsLink(error)) RaiseFailure(kPathFileAccessError);
  RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
}

// Works after the channel's descriptor is closed too: the file is then opened again, and only that
// new descriptor is closed here.
FailureCode PutBackAppended(HostFiles& host, TextFile& file) {
  const AppendState& append = file.Append();
  int fd = file.descriptor;
  if (fd < 0) fd = OpenUnfollowed(host, file.host_path, O_WRONLY);
  if (const HostError error = ErrorOf(fd)) return OpenFailureCode(error, OpenMode::kAppend);
  const FailureCode restored =
      RestoreTail(host, fd, static_cast<std::uint64_t>(append.original_size),
                  static_cast<std::uint64_t>(append.append_start), append.overwritten_tail);
  if (fd != file.descriptor) host.Close(fd);
  return restored;
}

FailureCode WriteOutAppended(HostFiles& host, TextFile& file,
                             const std::optional<AppendRecord>& record) {
  // With no text the file is untouched: an old end-of-file mark stays and nothing is journaled.
  if (file.fill == 0) return {};
  AppendState& appended = file.Append();
  if (record) {
    const std::string name = file.HostName();
    AppendedText append;
    append.name = name;
    append.original_size = static_cast<std::uint64_t>(appended.original_size);
    append.append_start = static_cast<std::uint64_t>(appended.append_start);
    append.text = std::string_view(file.buffer.data(), file.fill);
    append.lead = appended.lead;
    append.overwritten_tail = appended.overwritten_tail;
    if (const FailureCode failure = JournalAppendBegins(*record, append)) return failure;
    // Stays true if the write or the closing journal step fails, marking an append begun but not
    // ended.
    appended.append_journaled = true;
  }
  if (const FailureCode failure = WriteOut(host, file)) return failure;
  if (!record) return {};
  if (const FailureCode failure = JournalAppendEnds(host, file.descriptor, *record)) {
    return failure;
  }
  appended.append_journaled = false;
  return {};
}

}  // namespace vortane
