#include "textio/file_batch.h"

#include <utility>
#include <vector>

#include "base/failure.h"
#include "textio/buffered_writing.h"
#include "textio/replacement_file.h"
#include "textio/stream_digest.h"

namespace vortane {

void FileBatch::UseJournal(JournalFile* journal, const std::string& journal_directory) {
  journal_ = journal;
  journal_directory_ = journal_directory;
}

void FileBatch::NameDirectory(const std::string& host_directory, const std::string& name) {
  directory_names_[host_directory] = name;
}

FailureCode FileBatch::WriteCopies() {
  for (HeldFile& file : held_.Files()) {
    if (!file.copy_path.empty()) continue;
    CreatedCopy copy =
        CreateHiddenCopy(host_, hidden_, file.host_directory, file.permissions, OpenMode::kWrite);
    FailureCode failure = copy.failure;
    if (!failure) {
      file.copy_path = std::move(copy.path);
      failure = WriteAllAndClose(host_, copy.descriptor, file.bytes.data(), file.bytes.size());
    }
    if (failure) {
      failed_file_name_ = file.given_name;
      return failure;
    }
    const std::string_view bytes(file.bytes.data(), file.bytes.size());
    file.copy_size = bytes.size();
    file.copy_digest = DigestOf(bytes);
  }
  return {};
}

FailureCode FileBatch::WriteLines() {
  if (journal_ == nullptr) return {};
  std::vector<JournalRename> renames;
  for (const HeldFile& file : held_.Files()) {
    const auto named = directory_names_.find(file.host_directory);
    // A directory the journal cannot name is no directory of the station.
    if (named == directory_names_.end()) {
      failed_file_name_ = file.given_name;
      return {kPathFileAccessError};
    }
    renames.push_back({named->second, file.copy_path.substr(file.host_directory.size()),
                       file.HostName(), file.copy_size, file.copy_digest});
  }
  journal_length_before_ = journal_->Length();
  try {
    journal_->Append(BatchLines(lines_, renames));
  } catch (const Failure& failure) {
    return {failure.code()};
  }
  lines_written_ = true;
  directories_.RecordWritten(journal_directory_);
  return {};
}

void FileBatch::Commit() {
  failed_file_name_.clear();
  if (held_.Empty() && lines_.empty()) return;
  FailureCode failure = WriteCopies();
  if (!failure) failure = WriteLines();
  if (!failure) {
    try {
      directories_.Flush();
    } catch (const Failure& flush) {
      failure = FailureCode{flush.code()};
    }
  }
  if (failure) {
    Drop();
    RaiseFailure(failure);
  }
  lines_.clear();
  going_forward_ = true;
  FinishRenames();
}

void FileBatch::FinishRenames() {
  if (!going_forward_) return;
  failed_file_name_.clear();
  std::vector<HeldFile>& files = held_.Files();
  // A rename that failed is tried again from where it stopped.
  for (; renamed_ < files.size(); ++renamed_) {
    const HeldFile& file = files[renamed_];
    if (const HostError error = ErrorOf(host_.Rename(file.copy_path, file.host_path))) {
      failed_file_name_ = file.given_name;
      RaiseFailure(RenameFailureCode(error));
    }
    names_.NoteEntryAdded(file.host_directory, file.HostName());
    directories_.RecordWritten(file.host_directory);
  }
  if (lines_written_) renamed_since_durable_ = true;
  Forget();
}

void FileBatch::NoteDurable() {
  // A batch left half in place is the next run's to finish: nothing may say
  // it is done.
  if (!renamed_since_durable_ || going_forward_ || left_to_next_run_ || journal_ == nullptr) {
    return;
  }
  journal_->Append(DoneLine());
  renamed_since_durable_ = false;
}

void FileBatch::Forget() noexcept {
  held_.Clear();
  lines_.clear();
  renamed_ = 0;
  going_forward_ = false;
  lines_written_ = false;
}

void FileBatch::Drop() noexcept {
  if (going_forward_) {
    // The journal names the copies: they stay for the next run.
    left_to_next_run_ = true;
    Forget();
    return;
  }
  if (lines_written_) {
    try {
      journal_->CutBack(journal_length_before_);
    } catch (...) {
      // Left in the journal, the lines name copies that are gone: a later
      // run finds the batch incomplete and drops it too.
    }
  }
  for (const HeldFile& file : held_.Files()) {
    if (!file.copy_path.empty()) host_.Unlink(file.copy_path);
  }
  Forget();
}

void FileBatch::Close() noexcept {
  Drop();
  open_ = false;
}

}  // namespace vortane
