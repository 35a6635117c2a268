#include "store/file_batch.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "store/own_file.h"
#include "store/stream_digest.h"

namespace vortane {

JournalRefusal FileBatch::OpenJournal(HostFiles& host, const std::string& host_path,
                                      std::uint64_t largest, JournalContents* contents) {
  if (!journal_) journal_.emplace(host);
  const JournalRefusal refusal = journal_->Open(host_path, largest, contents);
  if (refusal != JournalRefusal::kNone) return refusal;
  journal_given_ = true;
  journal_directory_ = host_path.substr(0, host_path.rfind('/') + 1);
  NameDirectory(journal_directory_, "");
  return refusal;
}

void FileBatch::AppendToJournal(std::string_view lines) {
  // Lines before the journal is opened have nowhere to go: a fault of the
  // program, which fails the run rather than losing them.
  assert(journal_);
  if (!journal_) RaiseFailure(kPathNotFound);
  journal_->Append(lines);
}

void FileBatch::RestartJournal() {
  // The journal keeps what puts back a text appended in place.
  assert(!extension_);
  if (journal_) journal_->CutBack(0);
  run_noted_ = false;
}

FailureCode FileBatch::FlushJournal() {
  return journal_ ? journal_->FlushFileSystem() : FailureCode{};
}

void FileBatch::RemoveJournal() {
  if (journal_) journal_->Remove();
}

void FileBatch::CloseJournal() noexcept {
  if (journal_) journal_->Close();
}

FailureCode FileBatch::FlushWritten() {
  const bool journal_written =
      journal_given_ && (journal_->Unflushed() || !journal_->NameDurable());
  if (journal_written) directories_.RecordWritten(journal_directory_);
  if (const FailureCode failure = directories_.FlushWritten()) {
    if (journal_written) journal_->NoteFlushFailed(failure);
    return failure;
  }
  if (journal_given_) journal_->NoteFlushed();
  return {};
}

void FileBatch::NameDirectory(const std::string& host_directory, const std::string& name) {
  directory_names_[host_directory] = name;
}

std::optional<AppendRecord> FileBatch::AppendRecordFor(const std::string& host_directory) {
  // A broken journal takes no more lines: the append is written as one that
  // cannot be journaled.
  if (!journal_given_ || journal_->BrokenBy()) return std::nullopt;
  const auto named = directory_names_.find(host_directory);
  if (named == directory_names_.end()) return std::nullopt;
  return AppendRecord{*journal_, named->second};
}

void FileBatch::MoveTo(BatchPhase to, std::initializer_list<BatchPhase> from) noexcept {
  assert(std::find(from.begin(), from.end(), phase_) != from.end());
  static_cast<void>(from);
  phase_ = to;
}

bool FileBatch::IsHolding() const {
  return phase_ == BatchPhase::kHolding || phase_ == BatchPhase::kSpoiled ||
         phase_ == BatchPhase::kBroken;
}

void FileBatch::Open() { MoveTo(BatchPhase::kHolding, {BatchPhase::kClosed}); }

void FileBatch::NoteCopyFailed() {
  assert(IsHolding());
  // A broken batch commits nothing anyway.
  if (phase_ == BatchPhase::kBroken) return;
  MoveTo(BatchPhase::kSpoiled, {BatchPhase::kHolding, BatchPhase::kSpoiled});
}

// Once the lines are durable, or when there is no journal to write them to.
void FileBatch::BeginRenames() {
  assert(!journal_given_ ? phase_ == BatchPhase::kHolding : phase_ == BatchPhase::kLinesWritten);
  MoveTo(BatchPhase::kRenaming, {BatchPhase::kHolding, BatchPhase::kLinesWritten});
}

// Every copy has its name: the journal's lines of the batch are owed a done
// line once the renames are durable.
void FileBatch::EndRenames() {
  MoveTo(BatchPhase::kHolding, {BatchPhase::kRenaming});
  if (journal_given_ && done_ == DoneMark::kNothingOwed) done_ = DoneMark::kOwed;
}

// The renames stopped: the journal names the copies, which stay for the next
// run to finish the batch with.
void FileBatch::LeaveToNextRun() {
  MoveTo(BatchPhase::kHolding, {BatchPhase::kRenaming});
  done_ = DoneMark::kWithheld;
}

// The lines could not be cut back: they may stand in the journal as a whole
// batch, whose copies then stay with them for the next run to finish or drop.
void FileBatch::BreakOff() {
  MoveTo(BatchPhase::kBroken, {BatchPhase::kLinesWritten});
  done_ = DoneMark::kWithheld;
}

// What was held is gone; a broken batch stays broken.
void FileBatch::EndDrop() {
  if (phase_ == BatchPhase::kBroken) return;
  MoveTo(BatchPhase::kHolding,
         {BatchPhase::kHolding, BatchPhase::kSpoiled, BatchPhase::kLinesWritten});
}

// Before its first hidden copy the run's token goes into the journal, on
// stable storage: the next run then knows the copies a killed run left in a
// message directory from those of another station's live run there.
FailureCode FileBatch::NoteRun() {
  if (run_noted_ || !journal_given_) return {};
  if (const FailureCode failure = journal_->AppendLines(RunLine(hidden_.Token()))) return failure;
  if (const FailureCode failure = journal_->FlushFileSystem()) return failure;
  run_noted_ = true;
  return {};
}

CreatedCopy FileBatch::MakeCopy(const std::string& host_directory, int permissions, OpenMode mode) {
  if (const FailureCode failure = NoteRun()) return {failure, {}, -1, {}};
  return CreateIdentifiedCopy(host_, hidden_, host_directory, permissions, mode);
}

void FileBatch::Hold(ClosedFile& file) {
  assert(IsHolding());
  const bool in_copy = !file.copy_path.empty();
  // Held before in this batch: the host's file is still the one found then.
  HeldFile* earlier = held_.Find(file.identity);
  HeldFile& held =
      earlier != nullptr ? held_.Refill(host_, *earlier, file.copy_path) : held_.Add(file.identity);
  held.given_name = file.given_name;
  // The pool's record of the path is looked up once for the batch; the same
  // path is in the same directory.
  if (earlier == nullptr || held.host_path != file.host_path) {
    held.host_directory = file.host_directory;
    held.host_path = file.host_path;
    held.placed = &pool_.PlacedAt(held.host_path);
  }
  assert(held.host_directory == file.host_directory);
  held.permissions = file.permissions;
  if (earlier == nullptr) {
    held.recyclable = file.recyclable;
    held.replaced_size = CopyPool::SizeOf(*held.placed, file.replaced_size);
  }
  if (in_copy) {
    held.copy_path = file.copy_path;
    held.copy_identity = file.copy_identity;
    held.copy_size = file.copy_size;
    held.copy_digest = file.copy_digest.Value();
    held.copy_stream = file.copy_digest;
  } else {
    held.bytes.swap(file.bytes);
    file.bytes.clear();
  }
  held_.NoteFilled(held);
}

bool FileBatch::MayBeginExtension(std::string_view identity,
                                  const std::string& host_directory) const {
  return phase_ == BatchPhase::kHolding && !extension_ && journal_given_ && !journal_->BrokenBy() &&
         directory_names_.count(host_directory) != 0 && held_.Find(identity) == nullptr;
}

const ExtendedBytes* FileBatch::ExtensionOf(std::string_view identity) const {
  return extension_ && extension_->identity == identity ? &extension_->bytes : nullptr;
}

FailureCode FileBatch::BeginExtension(const ExtensionStart& start) {
  assert(MayBeginExtension(start.identity, std::string(start.host_directory)));
  JournalAppend line;
  line.directory = directory_names_.at(std::string(start.host_directory));
  line.name = start.host_path.substr(start.host_directory.size());
  line.original_size = start.original_size;
  line.append_start = start.append_start;
  line.lead_length = start.lead.size();
  line.lead_digest = DigestOf(start.lead);
  line.tail = start.overwritten_tail;
  if (const FailureCode failure = journal_->AppendLines(ExtendBeginsLine(line))) return failure;
  // A power cut must never leave text without what puts it back: the line,
  // and the journal's name where the run has not yet made it durable.
  if (const FailureCode failure = journal_->Flush()) {
    return failure;
  }
  Extension& extension = extension_.emplace();
  extension.identity = start.identity;
  extension.host_path = start.host_path;
  extension.file = start.file;
  extension.line = std::move(line);
  extension.bytes.Begin(start.append_start, start.overwritten_tail);
  return {};
}

void FileBatch::NoteExtended(const ExtendedBytes& bytes) {
  assert(extension_);
  extension_->bytes = bytes;
}

void FileBatch::NoteExtensionTorn(FailureCode failure) {
  if (journal_given_) journal_->NoteFlushFailed(failure);
}

// The batch's text goes from the file again: it is cut to its old size and
// the old tail written back, on stable storage, before the journal learns
// it. When that fails, the journal takes no more lines, and the next run
// puts the file back. Another file at the name is left as it is.
void FileBatch::PutBackExtension() noexcept {
  if (!extension_) return;
  const Extension& extension = *extension_;
  FailureCode failure;
  try {
    const OwnFile file = TryOpenOwnFile(host_, extension.host_path, O_WRONLY);
    if (file.kind == OwnFile::Kind::kOpen) {
      if (file.stat.device == extension.file.device && file.stat.inode == extension.file.inode) {
        failure = RestoreTail(host_, file.descriptor, extension.line.original_size,
                              extension.line.append_start, extension.line.tail);
        if (const HostError error = ErrorOf(host_.Fsync(file.descriptor)); error && !failure) {
          failure = WriteOutFailureCode(error);
        }
      }
      static_cast<void>(host_.Close(file.descriptor));
    } else if (file.kind == OwnFile::Kind::kRefused || file.kind == OwnFile::Kind::kUnknown) {
      failure = WriteOutFailureCode(file.error);
    }
    if (!failure && !journal_->BrokenBy()) failure = journal_->AppendLines(UnextendedLine());
  } catch (...) {
    // Out of memory: the next run judges the file.
    failure = FailureCode{kOutOfStringSpace};
  }
  if (failure) journal_->NoteFlushFailed(failure);
  extension_.reset();
}

ByteBuffer FileBatch::LendBytes(std::string_view identity) {
  assert(IsHolding());
  HeldFile* held = held_.Find(identity);
  assert(held != nullptr);
  return held_.Lend(*held);
}

bool FileBatch::LentBytes(std::string_view identity) const {
  const HeldFile* held = held_.Find(identity);
  return held != nullptr && held->bytes_place == HeldBytes::kLent;
}

void FileBatch::TakeBackBytes(std::string_view identity, ByteBuffer bytes) {
  HeldFile* held = held_.Find(identity);
  assert(held != nullptr);
  held_.TakeBack(*held, std::move(bytes));
}

bool FileBatch::HoldsCopy(std::string_view identity, std::string_view copy_path) const {
  const HeldFile* held = held_.Find(identity);
  return held != nullptr && held->copy_path == copy_path;
}

// A copy that replaces a file is written over a pooled old file when one is
// ready, or made new.
// Dropped, the batch removes a pooled file written over as any copy.
FailureCode FileBatch::WriteCopy(HeldFile& file) {
  FailureCode failure;
  if (file.exchange) file.copy_path = pool_.WriteOver(host_, file, &failure);
  if (!file.copy_path.empty()) return failure;
  CreatedCopy copy =
      CreateIdentifiedCopy(host_, hidden_, file.host_directory, file.permissions, OpenMode::kWrite);
  if (copy.failure) return copy.failure;
  file.copy_path = std::move(copy.path);
  file.copy_identity = copy.identity;
  failure = WriteAll(host_, copy.descriptor, file.bytes.data(), file.bytes.size());
  if (failure) {
    static_cast<void>(host_.Close(copy.descriptor));
    return failure;
  }
  return pool_.KeepOrClose(host_, copy.descriptor, copy.identity, &file.copy_descriptor);
}

FailureCode FileBatch::WriteCopies(std::string& failed_name) {
  if (const FailureCode failure = NoteRun()) return failure;
  for (HeldFile& file : held_.Files()) {
    // Every channel is closed before a commit: no bytes are lent.
    assert(file.bytes_place == HeldBytes::kInRecord);
    file.exchange = pool_.Swaps(file);
    if (!file.copy_path.empty()) continue;
    if (const FailureCode failure = WriteCopy(file)) {
      failed_name = file.given_name;
      return failure;
    }
    const std::string_view bytes(file.bytes.data(), file.bytes.size());
    file.copy_size = bytes.size();
    file.copy_digest = DigestOf(bytes);
  }
  return {};
}

FailureCode FileBatch::WriteLines(std::string& failed_name) {
  if (!journal_given_) return {};
  // The list keeps the room of its texts from batch to batch.
  const std::span<HeldFile> files = held_.Files();
  renames_.resize(files.size());
  // Mostly the directory of the file before.
  const std::string* host_directory = nullptr;
  const std::string* directory_name = nullptr;
  for (std::size_t at = 0; at < files.size(); ++at) {
    const HeldFile& file = files[at];
    if (host_directory == nullptr || *host_directory != file.host_directory) {
      const auto named = directory_names_.find(file.host_directory);
      // A directory the journal cannot name is no directory of the station.
      if (named == directory_names_.end()) {
        failed_name = file.given_name;
        return {kPathFileAccessError};
      }
      host_directory = &file.host_directory;
      directory_name = &named->second;
    }
    JournalRename& rename = renames_[at];
    rename.directory = *directory_name;
    rename.copy_name.assign(file.copy_path, file.host_directory.size());
    rename.target_name.assign(file.host_path, file.host_directory.size());
    rename.size = file.copy_size;
    rename.digest = file.copy_digest;
    rename.exchange = file.exchange;
  }
  journal_length_before_ = journal_->Length();
  const std::string extended =
      extension_ ? ExtendedLine(extension_->bytes.End(), extension_->bytes.Digest())
                 : std::string();
  // A failed append leaves no whole commit line: the copies are no batch's.
  if (const FailureCode failure = journal_->AppendLines(BatchLines(lines_, renames_, extended))) {
    return failure;
  }
  MoveTo(BatchPhase::kLinesWritten, {BatchPhase::kHolding});
  directories_.RecordWritten(journal_directory_);
  return {};
}

// Copies and lines on stable storage in one flush per file system. A flush
// that fails leaves the journal's lines of unknown state.
FailureCode FileBatch::FlushLines() {
  const FailureCode failure = directories_.FlushWritten();
  if (failure && phase_ == BatchPhase::kLinesWritten) journal_->NoteFlushFailed(failure);
  return failure;
}

FailureCode FileBatch::Commit(std::string& failed_name) {
  if (held_.Empty() && lines_.empty() && !extension_) return {};
  // A spoiled batch is dropped, never committed.
  assert(phase_ == BatchPhase::kHolding || phase_ == BatchPhase::kBroken);
  // A broken journal takes no batch: what is held goes.
  if (journal_given_) {
    if (const FailureCode broken = journal_->BrokenBy()) {
      Drop();
      return broken;
    }
  }
  FailureCode failure = WriteCopies(failed_name);
  if (!failure) failure = WriteLines(failed_name);
  if (!failure) failure = FlushLines();
  if (failure) {
    Drop();
    return failure;
  }
  pool_.NoteFlushed();
  lines_.clear();
  // The text appended in place is the batch's, durable with its lines.
  extension_.reset();
  BeginRenames();
  return FinishRenames(failed_name);
}

void FileBatch::Commit() {
  // The file whose copy failed, or none for the journal's steps.
  std::string failed_name;
  if (const FailureCode failure = Commit(failed_name)) RaiseFailure(failure, failed_name);
}

FailureCode FileBatch::FinishRenames(std::string& failed_name) {
  if (phase_ != BatchPhase::kRenaming) return {};
  const std::span<HeldFile> files = held_.Files();
  // A rename that failed is tried again from where it stopped.
  for (; renamed_ < files.size(); ++renamed_) {
    HeldFile& file = files[renamed_];
    if (const FailureCode failure = pool_.PutInPlace(host_, file)) {
      failed_name = file.given_name;
      return failure;
    }
    placed_.NotePlaced(file.host_directory, file.HostName(), file.Stat());
    directories_.RecordWritten(file.host_directory);
  }
  EndRenames();
  Forget();
  return {};
}

void FileBatch::FinishRenames() {
  std::string failed_name;
  if (const FailureCode failure = FinishRenames(failed_name)) RaiseFailure(failure, failed_name);
}

FailureCode FileBatch::NoteDurable() {
  // A batch left half in place is the next run's to finish: nothing may say
  // it is done.
  if (done_ != DoneMark::kOwed || phase_ == BatchPhase::kRenaming) return {};
  assert(journal_given_);
  if (journal_->BrokenBy()) {
    done_ = DoneMark::kWithheld;
    return {};
  }
  if (const FailureCode failure = journal_->AppendLines(DoneLine())) return failure;
  done_ = DoneMark::kNothingOwed;
  return {};
}

void FileBatch::Forget() noexcept {
  for (HeldFile& file : held_.Files()) pool_.Release(host_, file.copy_descriptor);
  held_.Clear();
  lines_.clear();
  renamed_ = 0;
}

void FileBatch::RemoveCopies() noexcept {
  for (const HeldFile& file : held_.Files()) {
    if (!file.copy_path.empty()) host_.Unlink(file.copy_path);
  }
}

void FileBatch::Drop() noexcept {
  ++generation_;
  if (phase_ == BatchPhase::kClosed) return;
  if (phase_ == BatchPhase::kRenaming) {
    LeaveToNextRun();
  } else if (phase_ == BatchPhase::kLinesWritten && journal_->CutBackTo(journal_length_before_)) {
    // Its lines may stand whole, and commit the text appended in place too.
    BreakOff();
    extension_.reset();
  } else {
    RemoveCopies();
    PutBackExtension();
    EndDrop();
  }
  Forget();
}

void FileBatch::RemovePool() {
  std::string failed_name;
  if (const HostError error = pool_.Remove(host_, &failed_name)) {
    RaiseFailure(DeleteFailureCode(error), failed_name);
  }
}

void FileBatch::Close() noexcept {
  Drop();
  pool_.RemoveAll(host_);
  held_.Release();
  renames_ = {};
  MoveTo(BatchPhase::kClosed, {BatchPhase::kHolding, BatchPhase::kBroken});
}

}  // namespace vortane
