#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "textio/durable_directories.h"
#include "textio/held_files.h"
#include "textio/host_names.h"
#include "textio/journal.h"
#include "textio/own_names.h"

namespace vortane {

// The group commit. While a batch is open, every file written or appended to
// is held when its channel closes; the batch then commits in one go:
//   1. every held file is written to its hidden copy;
//   2. one journal line group names the copies with their sizes and digests,
//      and carries the progress lines of the batch's messages;
//   3. one flush per file system makes copies and lines durable;
//   4. every copy takes its name.
// A failure before step 4 drops the batch: the lines are cut off again, the
// copies go, and the files stay old. From step 4 on the batch only goes
// forward; what a failure or a kill leaves of it, the next run finishes from
// the journal.
class FileBatch {
 public:
  FileBatch(HostFiles& host, HostNames& names, HiddenNames& hidden, DurableDirectories& directories)
      : host_(host), names_(names), hidden_(hidden), directories_(directories) {}

  // The journal the batch's lines go to, and how it names the directories
  // of the files it holds ("" the station directory).
  void UseJournal(JournalFile* journal, const std::string& journal_directory);
  void NameDirectory(const std::string& host_directory, const std::string& name);
  // The journal's name of a host directory, or nullptr when it has none.
  const std::string* NameOf(const std::string& host_directory) const {
    const auto named = directory_names_.find(host_directory);
    return named == directory_names_.end() ? nullptr : &named->second;
  }

  void Open() { open_ = true; }
  bool IsOpen() const { return open_; }
  HeldFiles& Held() { return held_; }
  // A progress line that commits with the batch.
  void HoldLine(std::string_view line) { lines_ += line; }

  void Commit();
  // Whether the renames of a commit have begun: the batch can then only be
  // finished.
  bool GoingForward() const { return going_forward_; }
  // Gives the rest of the renames of a commit that failed in them.
  void FinishRenames();
  // The file whose step a failed commit raised for, or "".
  const std::string& FailedFileName() const { return failed_file_name_; }
  // After a flush outside a commit: the journal learns that every batch put
  // in place is durable.
  void NoteDurable();
  // Drops what the batch holds, unless it is going forward; then it is left
  // as it stands for the next run.
  void Drop() noexcept;
  // Ends holding; what is still held is dropped.
  void Close() noexcept;

 private:
  [[nodiscard]] FailureCode WriteCopies();
  [[nodiscard]] FailureCode WriteLines();
  void Forget() noexcept;

  HostFiles& host_;
  HostNames& names_;
  HiddenNames& hidden_;
  DurableDirectories& directories_;
  JournalFile* journal_ = nullptr;
  std::string journal_directory_;
  std::map<std::string, std::string> directory_names_;  // by host directory
  HeldFiles held_;
  std::string lines_;
  bool open_ = false;
  bool going_forward_ = false;
  bool lines_written_ = false;
  bool renamed_since_durable_ = false;
  bool left_to_next_run_ = false;
  std::uint64_t journal_length_before_ = 0;
  std::size_t renamed_ = 0;
  std::string failed_file_name_;
};

}  // namespace vortane
