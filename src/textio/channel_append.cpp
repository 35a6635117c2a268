#include "textio/channel_append.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "store/own_file.h"
#include "textio/buffered_writing.h"

namespace vortane {
namespace {

[[noreturn]] void GiveUpOpening(HostFiles& host, TextFile& file, FailureCode failure) {
  host.Close(file.descriptor);
  file.descriptor = -1;
  RaiseFailure(failure);
}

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

void RefuseLinkInPlaceOfNewFile(HostFiles& host, const TextFile& file) {
  const int fd = OpenUnfollowed(host, file.host_path, O_RDONLY);
  if (fd >= 0) host.Close(fd);
  const HostError error = ErrorOf(fd);
  if (IsNotThere(error)) return;
  // A link, or a file that appeared meanwhile, is not created over.
  if (!error || IsLink(error)) RaiseFailure(kPathFileAccessError);
  RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
}

void PutBackAppended(HostFiles& host, TextFile& file) {
  const AppendState& append = file.Append();
  int fd = file.descriptor;
  if (fd < 0) fd = OpenUnfollowed(host, file.host_path, O_WRONLY);
  if (fd < 0) return;
  const FailureCode restored =
      RestoreTail(host, fd, static_cast<std::uint64_t>(append.original_size),
                  static_cast<std::uint64_t>(append.append_start), append.overwritten_tail);
  if (fd != file.descriptor) host.Close(fd);
  // The journal's account stays when the file could not be put back: the
  // next run puts it back.
  static_cast<void>(restored);
}

FailureCode WriteOutAppended(HostFiles& host, TextFile& file,
                             const std::optional<AppendRecord>& record) {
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
