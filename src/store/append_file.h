#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/journal.h"
#include "store/stream_digest.h"

namespace vortane {

// Data ends at this byte wherever it stands; appended text overwrites it.
inline constexpr char kEndOfFileMark = 26;

// Where an append in place is journaled: the journal, and its name of the
// file's directory.
struct AppendRecord {
  JournalFile& journal;
  std::string directory;
};

// An append in place about to be written: the file's host name, its old
// size, where the appended text begins, the text, and the old bytes before
// (at most 128) and from the append point.
struct AppendedText {
  std::string_view name;
  std::uint64_t original_size = 0;
  std::uint64_t append_start = 0;
  std::string_view text;
  std::string_view lead;
  std::string_view overwritten_tail;
};

// Where appended text begins in the bytes of a file: at the first end-of-file
// mark of its last 128 bytes, or at its end.
std::size_t AppendPointIn(std::string_view bytes);
// How far from its end a file's append point is looked for.
inline constexpr long kAppendLookBack = 128;

// The bytes of a file from an append point on, as a batch's passes write
// them there in place: their size and digest. A pass begins at the file's
// first end-of-file mark of its last 128 bytes, or its end, which never lies
// before the bytes kept, so that all but those are digested as they come.
class ExtendedBytes {
 public:
  // The old bytes from the append point on are the first.
  void Begin(std::uint64_t append_start, std::string_view overwritten_tail);
  // The bytes written at the offset, which lies no further back than the
  // bytes kept.
  void Write(std::uint64_t at, std::string_view bytes);
  // The file's size, as written.
  std::uint64_t End() const { return kept_from_ + kept_.size(); }
  // The digest of the bytes from the append point to End.
  std::uint64_t Digest() const;

 private:
  StreamDigest digested_;
  std::uint64_t kept_from_ = 0;
  std::string kept_;
};

// The journal holds what puts the file back, on stable storage, before the
// text is written.
[[nodiscard]] FailureCode JournalAppendBegins(const AppendRecord& record,
                                              const AppendedText& append);
// The appended text is written: once it is durable, the journal learns the
// append is whole.
[[nodiscard]] FailureCode JournalAppendEnds(HostFiles& host, int fd, const AppendRecord& record);

// Puts the bytes from the append point on back as they were: the file is cut
// to its old size and the overwritten tail written back. Host failures are
// given back.
[[nodiscard]] FailureCode RestoreTail(HostFiles& host, int fd, std::uint64_t original_size,
                                      std::uint64_t append_start, std::string_view tail);

}  // namespace vortane
