#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/byte_buffer.h"
#include "base/field_count.h"
#include "base/host_failure_codes.h"
#include "base/open_mode.h"
#include "store/append_file.h"
#include "store/placed_copy.h"
#include "store/stream_digest.h"

namespace vortane {

// A file the run creates may be read and written by all, as the umask allows.
inline constexpr int kNewFilePermissions = 0666;
inline constexpr std::uint64_t kNotCut = ~std::uint64_t{0};
inline constexpr std::uint64_t kNoReach = ~std::uint64_t{0};

// How the last line read ended: at a CR, with the LF after it taken along or
// not, or at the end of the data.
enum class LineEnd { kReturn, kReturnLineFeed, kEndOfData };

// A channel open for reading: where its reads stand in the read-ahead bytes.
struct ReadState {
  std::size_t position = 0;
  bool at_end = false;
  // Identity of the file read, for the change test before deleting it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Bytes the host has delivered, read ahead included: the file's size once
  // its end was reached; less when the data ended at an end-of-file mark
  // before the last host read.
  std::uint64_t bytes_read = 0;
  // A digest of the bytes taken, as far as digested in the buffer.
  StreamDigest consumed_digest;
  std::size_t digested = 0;
  // Where the bytes of the last line read began to be cut off, or kNotCut
  // when it was taken whole.
  std::uint64_t cut_at = kNotCut;
  // The room of a line that does not lie whole in the read-ahead bytes.
  std::string line_room;
  // Lines end before this offset, or the read fails; and how the last line
  // read ended.
  std::uint64_t reach = kNoReach;
  LineEnd line_end = LineEnd::kEndOfData;

  // As a fresh record is, its texts keeping their room.
  void Reset() {
    position = 0;
    at_end = false;
    device = 0;
    inode = 0;
    bytes_read = 0;
    consumed_digest = StreamDigest();
    digested = 0;
    cut_at = kNotCut;
    line_room.clear();
    reach = kNoReach;
    line_end = LineEnd::kEndOfData;
  }
};
static_assert(FieldCount<ReadState>() == 11, "ReadState::Reset resets every field");

// A channel written outside a batch to a hidden copy, which is renamed over
// the target on close: a replacement's, or a new file's that is appended to.
struct ReplaceState {
  std::string temporary_path;

  void Reset() { temporary_path.clear(); }
};
static_assert(FieldCount<ReplaceState>() == 1, "ReplaceState::Reset resets every field");

// A channel appending in place to an existing file outside a batch.
struct AppendState {
  long append_start = 0;  // where the appended bytes begin
  // How to put the file back as it was when a write-out fails.
  long original_size = 0;
  std::string overwritten_tail;   // the old bytes from the append point to the end
  std::string lead;               // the old bytes before the append point, at most 128
  bool append_journaled = false;  // the journal holds how to put it back
  // Appended in place in a batch, whose text it is: written as it comes at
  // the offset, and the file's bytes from the batch's append point on.
  bool extends_batch = false;
  std::uint64_t write_at = 0;
  ExtendedBytes extended;

  void Reset() {
    append_start = 0;
    original_size = 0;
    overwritten_tail.clear();
    lead.clear();
    append_journaled = false;
    extends_batch = false;
    write_at = 0;
    extended = ExtendedBytes();
  }
};
static_assert(FieldCount<AppendState>() == 8, "AppendState::Reset resets every field");

// A channel written in a batch: the closed file is held until the batch is
// put in place. A replacement gets its hidden copy only when its bytes
// outgrow the buffer; an append takes the old bytes into the buffer.
struct HeldState {
  int permissions = 0;  // the hidden copy is made with these
  // A file that replaces an ordinary file of one name, which the batch may
  // swap with its copy; that file's size.
  bool recyclable = false;
  std::uint64_t replaced_size = 0;
  // The hidden copy, once there is one: the file it is, and its size and
  // digest so far.
  std::string copy_path;
  CopyIdentity copy_identity;
  std::uint64_t copy_size = 0;
  StreamDigest copy_digest;
  // An append: where the appended bytes begin, and the old bytes from there
  // to the end.
  long append_start = 0;
  std::string overwritten_tail;

  void Reset() {
    permissions = 0;
    recyclable = false;
    replaced_size = 0;
    copy_path.clear();
    copy_identity = CopyIdentity();
    copy_size = 0;
    copy_digest = StreamDigest();
    append_start = 0;
    overwritten_tail.clear();
  }
};
static_assert(FieldCount<HeldState>() == 9, "HeldState::Reset resets every field");

// What a channel of every mode has.
struct ChannelBasics {
  std::string full_name;       // standard form, drive and directory included
  std::string given_name;      // as the step named it
  std::string bare_name;       // standard form of the last part
  std::string host_path;       // where the file lies on the host
  std::string host_directory;  // resolved host directory, ends in "/"
  std::string identity;        // host path folded to upper case, for the "already open" test
  OpenMode mode = OpenMode::kRead;
  int descriptor = -1;
  // Bytes waiting to be written, or read ahead and not yet taken.
  ByteBuffer buffer;
  std::size_t fill = 0;
  long column = 0;
  FailureCode failure;  // a write-out failed: nothing more reaches the file

  // The host name the file was found or created under.
  std::string HostName() const { return host_path.substr(host_directory.size()); }
  // As a fresh record is, its texts and buffer keeping their room.
  void Reset() {
    full_name.clear();
    given_name.clear();
    bare_name.clear();
    host_path.clear();
    host_directory.clear();
    identity.clear();
    mode = OpenMode::kRead;
    descriptor = -1;
    buffer.clear();
    fill = 0;
    column = 0;
    failure = FailureCode();
  }
};
static_assert(FieldCount<ChannelBasics>() == 12, "ChannelBasics::Reset resets every field");

// One open channel, as the text-file units share it: what every mode has,
// and the record of its own mode.
struct TextFile : ChannelBasics {
  std::variant<ReadState, ReplaceState, AppendState, HeldState> state;

  bool IsHeld() const { return std::holds_alternative<HeldState>(state); }
  bool IsReplacement() const { return std::holds_alternative<ReplaceState>(state); }
  bool AppendsInPlace() const { return std::holds_alternative<AppendState>(state); }
  // Appended in place in a batch, its text the batch's.
  bool ExtendsBatch() const {
    const AppendState* append = std::get_if<AppendState>(&state);
    return append != nullptr && append->extends_batch;
  }
  // The record of the channel's mode, which it must be.
  ReadState& Read() { return Get<ReadState>(); }
  const ReadState& Read() const { return Get<ReadState>(); }
  ReplaceState& Replacement() { return Get<ReplaceState>(); }
  AppendState& Append() { return Get<AppendState>(); }
  HeldState& Held() { return Get<HeldState>(); }

 private:
  template <typename State>
  State& Get() {
    State* record = std::get_if<State>(&state);
    assert(record != nullptr);
    return *record;
  }
  template <typename State>
  const State& Get() const {
    const State* record = std::get_if<State>(&state);
    assert(record != nullptr);
    return *record;
  }
};

// Makes the record of a fresh channel the one of its mode, and gives it; a
// record of that mode already there is kept with the room of its texts.
template <typename State>
State& BeginState(TextFile& file) {
  if (State* kept = std::get_if<State>(&file.state)) return *kept;
  return file.state.template emplace<State>();
}

}  // namespace vortane
