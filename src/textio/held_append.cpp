#include "textio/held_append.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "base/host_failure_codes.h"
#include "store/append_file.h"
#include "store/own_file.h"
#include "textio/buffered_writing.h"
#include "textio/channel_append.h"
#include "textio/replacement_file.h"

namespace vortane {
namespace {

// The copy's last bytes, where an append point other than its end would lie;
// the descriptor is left at the copy's end. False when they cannot be read.
bool ReadCopyTail(HostFiles& host, int fd, std::uint64_t size, std::string& tail) {
  const auto look_back = static_cast<std::uint64_t>(kAppendLookBack);
  const std::uint64_t start = size > look_back ? size - look_back : 0;
  tail.resize(static_cast<std::size_t>(size - start));
  const std::size_t wanted = tail.size();
  return !ReadBytesAt(host, fd, start, tail) && tail.size() == wanted;
}

}  // namespace

// The old bytes of a file appended to in a batch: the file's or its hidden
// copy's, read whole; a large file's are left to read from the descriptor
// given.
ByteBuffer OldBytesOf(HostFiles& host, const TextFile& file, bool exists, const HostStat& stat,
                      const HeldFile* held, int* large) {
  // Bytes held in memory are the batch's to lend.
  assert(held == nullptr || !held->copy_path.empty());
  ByteBuffer old_bytes;
  if (held == nullptr && !exists) {
    RefuseLinkInPlaceOfNewFile(host, file);
    return old_bytes;
  }
  if (held == nullptr && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  // Only read: a symbolic link is refused here as it is for an append, and a
  // FIFO put in its place is not waited on.
  const std::string& path = held != nullptr ? held->copy_path : file.host_path;
  const int fd = OpenUnfollowed(host, path, O_RDONLY);
  // Refused as an append's opening refuses it; otherwise it fails as the
  // reading it is.
  if (const HostError error = ErrorOf(fd)) {
    RaiseFailure(OpenFailureCode(error, IsLink(error) ? file.mode : OpenMode::kRead));
  }
  const std::uint64_t size = (held != nullptr ? held->Stat() : stat).size;
  if (size > kReplacementBufferSize) {
    *large = fd;
    return old_bytes;
  }
  const FailureCode failure = ReadAll(host, fd, old_bytes, static_cast<std::size_t>(size));
  host.Close(fd);
  if (failure) RaiseFailure(failure);
  return old_bytes;
}

// Copies what can be read from the descriptor into the channel's hidden
// copy, but for its last bytes, which stay in the buffer: the append point
// lies among them.
FailureCode CopyAllButEnd(HostFiles& host, TextFile& file, int fd) {
  constexpr auto kEnd = static_cast<std::size_t>(kAppendLookBack);
  file.buffer.resize(kReplacementBufferSize);
  file.fill = 0;
  for (;;) {
    const long count =
        host.Read(fd, file.buffer.data() + file.fill, file.buffer.size() - file.fill);
    if (count < 0) return ReadFailureCode(ErrorOf(count));
    if (count == 0) return {};
    file.fill += static_cast<std::size_t>(count);
    if (file.fill < file.buffer.size()) continue;
    file.fill -= kEnd;
    if (const FailureCode failure = WriteOut(host, file)) return failure;
    std::copy(file.buffer.end() - static_cast<long>(kEnd), file.buffer.end(), file.buffer.begin());
    file.fill = kEnd;
  }
}

// What the appended text did not overwrite of the old tail follows it.
FailureCode PutRestOfTail(HostFiles& host, TextFile& file) {
  const HeldState& held = file.Held();
  const std::uint64_t appended =
      held.copy_size + file.fill - static_cast<std::uint64_t>(held.append_start);
  if (held.overwritten_tail.size() <= appended) return {};
  return PutBytes(host, file, std::string_view(held.overwritten_tail).substr(appended));
}

// The whole new content of an appended file in its buffer: the old bytes to
// the append point, the appended text, and what it did not overwrite of the
// old tail.
void AddRestOfTail(TextFile& file) {
  const HeldState& held = file.Held();
  const std::size_t appended = file.fill - static_cast<std::size_t>(held.append_start);
  if (held.overwritten_tail.size() <= appended) return;
  file.buffer.resize(file.fill);
  AppendBytes(file.buffer, held.overwritten_tail.data() + appended,
              held.overwritten_tail.size() - appended);
  file.fill = file.buffer.size();
}

bool ContinueHeldCopy(HostFiles& host, TextFile& file, const HeldFile& held) {
  if (held.copy_path.empty()) return false;
  const OwnFile copy = TryOpenOwnFile(host, held.copy_path, O_RDWR);
  // A host that cannot tell fails the append as its opening would.
  if (copy.kind == OwnFile::Kind::kUnknown) RaiseFailure(OpenFailureCode(copy.error, file.mode));
  // The copy is the run's own, just written: a link in its place is refused
  // as an append's opening refuses one, and another file there (a second
  // name, a FIFO, other bytes) is refused, never read or written.
  if (copy.kind == OwnFile::Kind::kNotOrdinary && (!copy.error || IsLink(copy.error))) {
    RaiseFailure(kPathFileAccessError);
  }
  if (copy.kind != OwnFile::Kind::kOpen) return false;
  const int fd = copy.descriptor;
  const HostStat& stat = copy.stat;
  const bool own = held.copy_identity.IsEntryOf(stat) && stat.size == held.copy_size;
  std::string tail;
  const bool at_end =
      own && ReadCopyTail(host, fd, stat.size, tail) && AppendPointIn(tail) == tail.size();
  if (!at_end) {
    static_cast<void>(host.Close(fd));
    if (!own) RaiseFailure(kPathFileAccessError);
    return false;
  }
  file.descriptor = fd;
  HeldState& state = file.Held();
  state.copy_path = held.copy_path;
  state.copy_identity = held.copy_identity;
  state.copy_size = held.copy_size;
  state.copy_digest = held.copy_stream;
  state.append_start = static_cast<long>(held.copy_size);
  state.overwritten_tail.clear();
  file.buffer.resize(kReplacementBufferSize);
  file.fill = 0;
  return true;
}

}  // namespace vortane
