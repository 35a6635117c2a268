#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "platform/host_files.h"
#include "store/placed_copy.h"
#include "store/stream_digest.h"

namespace vortane {

// A hash of a name a word at a time, for tables of paths: the names of a
// station's files share long beginnings, which it takes at the cost of
// a few steps per eight bytes.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};

// A replacement's bytes reach only its hidden file until the close, so its
// buffer may be larger: most files then take one host write.
inline constexpr std::size_t kReplacementBufferSize = std::size_t{64} * 1024;

// A descriptor the run keeps on a hidden copy it wrote, to write the file
// again later without opening it by name. The inode is the host's, once
// asked (0 until then).
struct KeptDescriptor {
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// What the run keeps of a file it put in place: its size, and the
// descriptor of the copy it was, kept to write it again once it is swapped
// out.
struct PlacedFile {
  std::uint64_t size = 0;
  KeptDescriptor descriptor;
};

// Where the content of a file held in memory is: in its record, or lent to
// the channel that appends to it, which writes on it where it lies and gives
// it back at its close.
enum class HeldBytes { kInRecord, kLent };

// A file of the open batch, closed and waiting to be put in place: its whole
// new content, in memory or already in its hidden copy.
struct HeldFile {
  std::string identity;    // its host path folded to upper case
  std::string given_name;  // as the step named it
  std::string host_directory;
  std::string host_path;       // the name it takes
  std::string copy_path;       // its hidden copy, once written
  CopyIdentity copy_identity;  // the file that copy is
  CopyPlace place = CopyPlace::kHidden;
  ByteBuffer bytes;  // the content while it is only in memory
  HeldBytes bytes_place = HeldBytes::kInRecord;
  std::size_t lent_size = 0;    // of the content lent
  std::uint64_t copy_size = 0;  // of a copy written before the commit
  std::uint64_t copy_digest = 0;
  StreamDigest copy_stream;  // the copy's digest as it stands, to write on
  int permissions = 0;
  // It replaces an ordinary file of one name (of that size), which its copy
  // may be swapped with; exchange once the journal says it is.
  bool recyclable = false;
  std::uint64_t replaced_size = 0;
  bool exchange = false;
  KeptDescriptor copy_descriptor;  // on the copy written at the commit, when kept
  PlacedFile* placed = nullptr;    // the run's record of the file at host_path

  std::string HostName() const { return host_path.substr(host_directory.size()); }
  // The host's record of the file as the run sees it, also once it is put in
  // place: an ordinary, writable file of the held size.
  HostStat Stat() const;
};

// The files of one batch, in the order they were first closed.
class HeldFiles {
 public:
  HeldFile* Find(std::string_view identity);
  const HeldFile* Find(std::string_view identity) const;
  // The record of a file first held in the batch (one Find does not know),
  // to fill: an emptied one with the room of its texts when there is one, so
  // that holding a file allocates nothing.
  HeldFile& Add(std::string_view identity);
  // The record of a file held again, emptied of its earlier content to take
  // the new in place; what it found of the host's file stays. The hidden
  // copy of the earlier content goes, unless the new one is written on in
  // it (new_copy_path).
  HeldFile& Refill(HostFiles& host, HeldFile& earlier, std::string_view new_copy_path);
  // A record filled by Add or Refill: its bytes count as held in memory.
  void NoteFilled(const HeldFile& file) { memory_bytes_ += file.bytes.size(); }
  // The content of a file held in memory, lent to the channel that appends
  // to it: Refill ends the loan, or TakeBack with the content as it was.
  ByteBuffer Lend(HeldFile& file);
  void TakeBack(HeldFile& file, ByteBuffer bytes);
  // The bytes held in memory.
  std::size_t MemoryBytes() const { return memory_bytes_; }
  bool Empty() const { return held_count_ == 0; }
  std::span<HeldFile> Files() { return {files_.data(), held_count_}; }
  void Clear();
  // Changes with every Clear: while it stays, every file held is still held,
  // with the content it was last closed with.
  std::uint64_t Clearings() const { return clearings_; }
  // Clear, and the emptied records go too: once a run holds no more files.
  void Release();

 private:
  // Enters the record at that place in the table.
  void Index(std::size_t place);

  // The records of the held files, then emptied ones that keep their room
  // for Add.
  std::vector<HeldFile> files_;
  std::size_t held_count_ = 0;
  // An open-addressed table of the held files by identity: each slot holds
  // a record's place plus one, or 0. It has at least twice the slots of the
  // files held, so a look-up ends at an empty slot soon; its room is kept
  // from batch to batch.
  std::vector<std::uint32_t> slots_;
  // The places of the files Find found last, the latest first: a step looks
  // for the same few files (a counter, an index file) again and again.
  static constexpr std::size_t kRecentFinds = 4;
  static constexpr std::size_t kNoPlace = ~std::size_t{0};
  mutable std::array<std::size_t, kRecentFinds> recent_{kNoPlace, kNoPlace, kNoPlace, kNoPlace};
  // A name Find did not find, and no Add has held since: a file is looked
  // for as it is opened and again as it closes.
  mutable std::string last_missed_;
  std::size_t memory_bytes_ = 0;
  std::uint64_t clearings_ = 0;
};

}  // namespace vortane
