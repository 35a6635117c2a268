#include "textio/held_channel.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "store/append_file.h"
#include "textio/buffered_writing.h"
#include "textio/held_append.h"
#include "textio/replacement_file.h"

namespace vortane {
namespace {

// Notes whether a file opened to be replaced in a batch may be swapped with
// its copy, and the host's size of the file it replaces.
// A file of more than one name is never swapped: its other names would see
// the text of a later copy. Nor is another user's: written again as a later
// copy, it would be one that the next run does not trust. The size, the
// host's as the file is opened, only chooses among pooled files: one no
// longer than the new text needs no cut.
// The record of a channel written in the batch.
HeldState& BeginHeld(TextFile& file, bool exists, const HostStat& stat, std::uint32_t run_user) {
  auto& held = BeginState<HeldState>(file);
  held.permissions = ReplacementPermissions(exists, stat);
  held.recyclable = exists && stat.IsOneNamedFile() && stat.owner == run_user;
  held.replaced_size = stat.size;
  return held;
}

// Gives the batch back the bytes it lent the channel, as they were before
// its text: those before the append point, then the old tail.
void GiveBackLentBytes(FileBatch& batch, TextFile& file, ByteBuffer bytes) {
  const HeldState& held = file.Held();
  bytes.resize(static_cast<std::size_t>(held.append_start));
  AppendBytes(bytes, held.overwritten_tail.data(), held.overwritten_tail.size());
  batch.TakeBackBytes(file.identity, std::move(bytes));
}

FailureCode MakeCopy(FileBatch& batch, TextFile& file) {
  HeldState& held = file.Held();
  CreatedCopy copy = batch.MakeCopy(file.host_directory, held.permissions, file.mode);
  held.copy_path = std::move(copy.path);
  file.descriptor = copy.descriptor;
  held.copy_identity = copy.identity;
  return copy.failure;
}

}  // namespace

bool ReadHeld(const FileBatch& batch, TextFile& file, const HeldFile& held) {
  assert(batch.IsHolding());
  static_cast<void>(batch);
  if (!held.copy_path.empty()) {
    file.host_path = held.copy_path;
    return false;
  }
  // The held bytes are the whole file: nothing is asked of the host.
  AssignBytes(file.buffer, held.bytes.data(), held.bytes.size());
  file.fill = file.buffer.size();
  file.Read().bytes_read = file.fill;
  return true;
}

void OpenHeldWrite(HostFiles& host, const FileBatch& batch, TextFile& file, bool exists,
                   const HostStat& stat) {
  assert(batch.IsHolding());
  static_cast<void>(batch);
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  BeginHeld(file, exists, stat, host.RunUser());
}

// The bytes from the append point on are overwritten as far as the appended
// text reaches.
void OpenHeldAppend(HostFiles& host, FileBatch& batch, TextFile& file, bool exists,
                    const HostStat& stat, const HeldFile* held) {
  assert(batch.IsHolding());
  HeldState& state = BeginHeld(file, exists, stat, host.RunUser());
  if (held != nullptr && ContinueHeldCopy(host, file, *held)) return;
  int large = -1;
  // Bytes held in memory are written on where they lie.
  ByteBuffer old_bytes = held != nullptr && held->copy_path.empty()
                             ? batch.LendBytes(file.identity)
                             : OldBytesOf(host, file, exists, stat, held, &large);
  if (large >= 0) {
    // A large file goes to its hidden copy in pieces, never whole in memory.
    FailureCode failure = MakeCopy(batch, file);
    if (!failure) failure = CopyAllButEnd(host, file, large);
    host.Close(large);
    if (failure) {
      if (file.descriptor >= 0) host.Close(file.descriptor);
      file.descriptor = -1;
      DropReplacement(host, state.copy_path);
      RaiseFailure(failure);
    }
    AssignBytes(old_bytes, file.buffer.data(), file.fill);
  }
  const std::size_t start = AppendPointIn(std::string_view(old_bytes.data(), old_bytes.size()));
  state.overwritten_tail.assign(old_bytes.begin() + static_cast<long>(start), old_bytes.end());
  state.append_start = static_cast<long>(state.copy_size + start);
  if (large >= 0) {
    file.fill = start;
    return;
  }
  // The room the old bytes were given is the appended text's.
  old_bytes.resize(std::max({start, kWriteBufferSize, old_bytes.capacity()}));
  file.buffer = std::move(old_bytes);
  file.fill = start;
}

FailureCode MakeRoom(FileBatch& batch, TextFile& file, std::size_t adding) {
  // A replacement gets its copy when its bytes fill its buffer; an append,
  // when they would fill a replacement's, so that neither grows large in
  // memory.
  const std::size_t room =
      file.mode == OpenMode::kWrite ? file.buffer.size() : kReplacementBufferSize;
  if (!file.IsHeld() || file.descriptor >= 0 || file.fill + adding < room) return {};
  // The buffer is written out to the copy from here: the bytes it was lent
  // go back first, as they were.
  if (file.mode == OpenMode::kAppend && batch.LentBytes(file.identity)) {
    ByteBuffer lent;
    AssignBytes(lent, file.buffer.data(), static_cast<std::size_t>(file.Held().append_start));
    GiveBackLentBytes(batch, file, std::move(lent));
  }
  if (file.buffer.size() < kReplacementBufferSize) file.buffer.resize(kReplacementBufferSize);
  return MakeCopy(batch, file);
}

FailureCode HoldClosed(HostFiles& host, FileBatch& batch, TextFile& file) {
  assert(batch.IsHolding());
  if (file.failure) return file.failure;
  HeldState& held = file.Held();
  const bool in_copy = file.descriptor >= 0;
  if (in_copy) {
    FailureCode failure =
        file.mode == OpenMode::kAppend ? PutRestOfTail(host, file) : FailureCode{};
    if (!failure) failure = WriteOut(host, file);
    const HostError closed = ErrorOf(host.Close(file.descriptor));
    file.descriptor = -1;
    if (!failure && closed) failure = WriteOutFailureCode(closed);
    if (failure) {
      batch.NoteCopyFailed();
      return failure;
    }
  }
  ClosedFile closed;
  closed.identity = file.identity;
  closed.given_name = file.given_name;
  closed.host_directory = file.host_directory;
  closed.host_path = file.host_path;
  closed.permissions = held.permissions;
  closed.recyclable = held.recyclable;
  closed.replaced_size = held.replaced_size;
  if (in_copy) {
    closed.copy_path = held.copy_path;
    closed.copy_identity = held.copy_identity;
    closed.copy_size = held.copy_size;
    closed.copy_digest = held.copy_digest;
  } else {
    if (file.mode == OpenMode::kAppend) AddRestOfTail(file);
    file.buffer.resize(file.fill);
    closed.bytes = std::move(file.buffer);
  }
  batch.Hold(closed);
  if (!in_copy) {
    // The room the batch leaves the channel serves the next one, when it is
    // a buffer's.
    file.buffer = std::move(closed.bytes);
    if (file.buffer.capacity() >= kReplacementBufferSize)
      file.buffer.resize(kReplacementBufferSize);
  }
  held.copy_path.clear();
  file.fill = 0;
  return {};
}

void GiveBackLentBytes(FileBatch& batch, TextFile& file) {
  if (!file.IsHeld() || file.mode != OpenMode::kAppend || !batch.LentBytes(file.identity)) return;
  GiveBackLentBytes(batch, file, std::move(file.buffer));
  file.buffer.clear();
  file.fill = 0;
}

void KeepTakenUpCopy(FileBatch& batch, TextFile& file) {
  if (!file.IsHeld()) return;
  HeldState& held = file.Held();
  if (held.copy_path.empty() || !batch.HoldsCopy(file.identity, held.copy_path)) return;
  // It holds what earlier passes appended, and may hold some of the
  // dropped channel's text past it.
  batch.NoteCopyFailed();
  held.copy_path.clear();
}

}  // namespace vortane
