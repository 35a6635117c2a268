#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_mode.h"
#include "platform/host_files.h"
#include "store/append_file.h"
#include "store/copy_pool.h"
#include "store/durable_directories.h"
#include "store/held_files.h"
#include "store/journal.h"
#include "store/own_names.h"
#include "store/placed_copy.h"
#include "store/stream_digest.h"

namespace vortane {

// The group commit. While a batch is open, every file written or appended to
// is held when its channel closes: reads, look-ups and later openings of its
// name see the held bytes, and the host sees nothing until the batch
// commits. The batch then commits in one go:
//   1. every held file is written to its hidden copy;
//   2. one journal line group names the copies with their sizes and digests,
//      and carries the progress lines of the batch's messages;
//   3. one flush per file system makes copies and lines durable;
//   4. every copy takes its name. A copy that replaces a file is swapped
//      with it, and the old file, now under the copy's hidden name, is
//      written again as a copy of a later batch (see CopyPool).
// A failure before step 4 drops the batch: the lines are cut off again, the
// copies go, and the files stay old. From step 4 on the batch only goes
// forward; what a failure or a kill leaves of it, the next run finishes from
// the journal.
//
// Its life, one phase at a time:
//   kClosed        no batch: files are written in place, one by one
//   kHolding       files are held as they close; the journal has none of
//                  their lines
//   kSpoiled       a hidden copy failed while holding: the batch can only be
//                  dropped
//   kLinesWritten  its lines are in the journal, not yet on stable storage
//   kRenaming      its lines are durable and its copies take their names: it
//                  only goes forward
//   kBroken        its lines could not be cut back again: the journal may
//                  name its copies, which stay for the next run to judge, and
//                  nothing more is committed
enum class BatchPhase { kClosed, kHolding, kSpoiled, kLinesWritten, kRenaming, kBroken };

// What the journal is owed once what was put in place is durable: nothing, a
// done line, or none in this run at all (a batch was left to the next run,
// or the journal broke).
enum class DoneMark { kNothingOwed, kOwed, kWithheld };

// Told of each file a commit puts in place, so that what is known of the
// directory's entries stays as the host has them.
class PlacedEntries {
 public:
  virtual void NotePlaced(const std::string& host_directory, const std::string& host_name,
                          const HostStat& stat) = 0;

 protected:
  ~PlacedEntries() = default;
};

// A file written in the batch, as its channel closes: where it goes, the
// permissions its copy is made with, whether it replaces an ordinary file
// of one name (of that size), and its whole new content, either in memory
// or in the hidden copy it outgrew the buffer into, written and closed. The
// texts are the closing channel's; the bytes in memory are its buffer,
// which the batch takes.
struct ClosedFile {
  std::string_view identity;  // its host path folded to upper case
  std::string_view given_name;
  std::string_view host_directory;
  std::string_view host_path;
  int permissions = 0;
  bool recyclable = false;
  std::uint64_t replaced_size = 0;
  ByteBuffer bytes;            // in memory, when there is no copy
  std::string_view copy_path;  // its hidden copy, or empty
  CopyIdentity copy_identity;
  std::uint64_t copy_size = 0;
  StreamDigest copy_digest;  // of the copy as it stands
};

// A file a batch is to append to in place, before its first byte: which it
// is, and what puts it back (the old bytes before the append point, at most
// 128, and those from it on). The texts are the opening channel's.
struct ExtensionStart {
  std::string_view identity;  // its host path folded to upper case
  std::string_view host_directory;
  std::string_view host_path;
  CopyIdentity file;
  std::uint64_t original_size = 0;
  std::uint64_t append_start = 0;
  std::string_view lead;
  std::string_view overwritten_tail;
};

class FileBatch {
 public:
  FileBatch(HostFiles& host, PlacedEntries& placed, HiddenNames& hidden,
            DurableDirectories& directories)
      : host_(host), placed_(placed), hidden_(hidden), directories_(directories) {}

  // Opens the journal of the capture file being filed through the host
  // given, as JournalFile::Open does. Once it opens, it takes the batches'
  // lines and makes an append in place one that a later run can put back;
  // a journal refused is none. Its directory is the station directory
  // (""); a message directory is named to it as the setup file names it.
  [[nodiscard]] JournalRefusal OpenJournal(HostFiles& host, const std::string& host_path,
                                           std::uint64_t largest, JournalContents* contents);
  // Lines outside any batch, with one host write; a failure is raised.
  void AppendToJournal(std::string_view lines);
  // Cuts the journal back to nothing: the run's token goes in again before
  // its next hidden copy.
  void RestartJournal();
  // Puts the journal, as written so far, on stable storage, with its file
  // system.
  [[nodiscard]] FailureCode FlushJournal();
  // Removes the journal's file; the batch still has the journal, closed.
  void RemoveJournal();
  void CloseJournal() noexcept;
  bool IsJournalOpen() const { return journal_ && journal_->IsOpen(); }
  // Puts every directory written since the last flush on stable storage,
  // the journal's own lines included: a failure leaves those lines of
  // unknown state, and the journal broken.
  [[nodiscard]] FailureCode FlushWritten();
  void NameDirectory(const std::string& host_directory, const std::string& name);
  // How an append in place to a file of the host directory is journaled;
  // empty when there is no journal, it is broken, or it cannot name the
  // directory.
  std::optional<AppendRecord> AppendRecordFor(const std::string& host_directory);

  void Open();
  bool IsOpen() const { return phase_ != BatchPhase::kClosed; }
  // Changes whenever what the batch holds is dropped: while it stays the
  // same, a file a step wrote holds the text it wrote, still held or put in
  // place by a commit since, unless another has changed it there.
  std::uint64_t Generation() const { return generation_; }
  const HeldFiles& Held() const { return held_; }
  // The bytes of the held files that are only in memory.
  std::size_t MemoryBytes() const { return held_.MemoryBytes(); }
  // A progress line that commits with the batch.
  void HoldLine(std::string_view line) { lines_ += line; }

  // Whether files are held, and held ones read: between the commits.
  bool IsHolding() const;
  // A held file's hidden copy, made before the commit when its bytes outgrow
  // its buffer; the journal names the run first.
  [[nodiscard]] CreatedCopy MakeCopy(const std::string& host_directory, int permissions,
                                     OpenMode mode);
  // A held file's channel closes: its content goes to the batch. The bytes
  // in memory are taken as they lie; file.bytes is left the room the file's
  // record had, emptied.
  void Hold(ClosedFile& file);
  // The bytes of a file held in memory, lent to the channel that appends to
  // it, which writes on them where they lie: its Hold ends the loan, or
  // TakeBackBytes with the bytes as they were.
  ByteBuffer LendBytes(std::string_view identity);
  bool LentBytes(std::string_view identity) const;
  void TakeBackBytes(std::string_view identity, ByteBuffer bytes);

  // A file appended to in place while the batch holds: its text is the
  // batch's, which commits it or puts the file back. Only one file of a
  // directory the journal names is appended to so, while the journal takes
  // lines; ExtensionOf gives the bytes written to it so far, or null when
  // the batch appends to it in place no more than to another file.
  bool MayBeginExtension(std::string_view identity, const std::string& host_directory) const;
  const ExtendedBytes* ExtensionOf(std::string_view identity) const;
  // Before the first byte is written: the journal holds what puts the file
  // back, on stable storage.
  [[nodiscard]] FailureCode BeginExtension(const ExtensionStart& start);
  // A pass's text is in the file.
  void NoteExtended(const ExtendedBytes& bytes);
  // A pass's text could not be taken out again: what the file holds is not
  // known, and the journal takes no more lines.
  void NoteExtensionTorn(FailureCode failure);

  // Gives the failure and the name of the file it failed at, or none for
  // the journal's steps; a failure before the renames drops the batch.
  [[nodiscard]] FailureCode Commit(std::string& failed_name);
  // Commit as a step of its own, which fails with the failure.
  void Commit();
  // Whether the renames of a commit have begun: the batch can then only be
  // finished.
  bool GoingForward() const { return phase_ == BatchPhase::kRenaming; }
  // Gives the rest of the renames of a commit that failed in them.
  [[nodiscard]] FailureCode FinishRenames(std::string& failed_name);
  void FinishRenames();
  // A hidden copy written before the commit failed: the batch can only be
  // dropped, as when its copies fail at the commit.
  void NoteCopyFailed();
  bool CopyFailed() const { return phase_ == BatchPhase::kSpoiled; }
  // Whether the copy is the one held for the file: a channel dropped while
  // it appended to a held copy it took up again leaves it the batch's, which
  // can then only be dropped.
  bool HoldsCopy(std::string_view identity, std::string_view copy_path) const;
  // After a flush outside a commit: the journal learns that every batch put
  // in place is durable. A batch left half in place, or a broken journal,
  // gets no such line.
  [[nodiscard]] FailureCode NoteDurable();
  // Drops what the batch holds, unless it is going forward; then it is left
  // as it stands for the next run. Copies whose lines could not be cut from
  // the journal stay for the next run too.
  void Drop() noexcept;
  // At the end of filing, while the journal still names the run: removes
  // the pooled old files. A failure is raised, the rest stay for Close.
  void RemovePool();
  // Ends holding; what is still held is dropped, and the pooled old files
  // are removed as far as they can be (a journal that names the run leaves
  // the rest to the next run).
  void Close() noexcept;

 private:
  // Each leaves the name of the file it failed at in failed_name.
  [[nodiscard]] FailureCode WriteCopies(std::string& failed_name);
  [[nodiscard]] FailureCode WriteCopy(HeldFile& file);
  [[nodiscard]] FailureCode NoteRun();
  [[nodiscard]] FailureCode WriteLines(std::string& failed_name);
  [[nodiscard]] FailureCode FlushLines();
  void RemoveCopies() noexcept;
  void PutBackExtension() noexcept;
  void Forget() noexcept;
  // The transitions of the batch's life; each asserts where it comes from.
  void MoveTo(BatchPhase to, std::initializer_list<BatchPhase> from) noexcept;
  void BeginRenames();
  void EndRenames();
  void LeaveToNextRun();
  void BreakOff();
  void EndDrop();

  HostFiles& host_;
  PlacedEntries& placed_;
  HiddenNames& hidden_;
  DurableDirectories& directories_;
  std::optional<JournalFile> journal_;
  bool journal_given_ = false;  // it opened: the batches write their lines there
  std::string journal_directory_;
  std::map<std::string, std::string> directory_names_;  // by host directory
  HeldFiles held_;
  std::string lines_;
  std::vector<JournalRename> renames_;  // of the commit's journal lines
  // The file the batch appends to in place: where and which it is, what
  // puts it back, and its bytes so far.
  struct Extension {
    std::string identity;
    std::string host_path;
    CopyIdentity file;
    JournalAppend line;
    ExtendedBytes bytes;
  };
  std::optional<Extension> extension_;
  BatchPhase phase_ = BatchPhase::kClosed;
  DoneMark done_ = DoneMark::kNothingOwed;
  bool run_noted_ = false;  // the run's token is in the journal, durable
  std::uint64_t generation_ = 0;
  std::uint64_t journal_length_before_ = 0;
  std::size_t renamed_ = 0;
  CopyPool pool_;
};

}  // namespace vortane
