#include "store/station_recovery.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

#include "base/failure.h"
#include "store/append_file.h"
#include "store/durable_directories.h"
#include "store/journal.h"
#include "store/own_file.h"
#include "store/own_names.h"
#include "store/placed_copy.h"
#include "store/stream_digest.h"

namespace vortane {
namespace {

// No file a run writes is larger; a journal's bound grows with its capture.
constexpr std::uint64_t kLargestCopy = std::uint64_t{256} << 20;
constexpr std::size_t kPiece = std::size_t{64} * 1024;

enum class FileState { kMissing, kHolds, kOther, kForeign };

// Whether the file at the path is a regular file with exactly these bytes,
// read without following a link, without blocking and without bound; the
// host's record of it goes to seen. With distrust, a file the run may not
// trust is foreign, not read, and distrust says why. What the host cannot
// tell is raised: a batch is never judged on a failed read.
FileState StateOfFile(HostFiles& host, const std::string& path, std::uint64_t size,
                      std::uint64_t digest, JournalRefusal* distrust = nullptr,
                      HostStat* seen = nullptr) {
  // A link, a device or a directory is not the copy; a refusal is raised.
  const OwnFile file = OpenOwnFile(host, path, O_RDONLY, OpenMode::kRead);
  if (file.kind == OwnFile::Kind::kMissing) return FileState::kMissing;
  if (file.kind == OwnFile::Kind::kNotOrdinary) return FileState::kOther;
  const int fd = file.descriptor;
  if (seen != nullptr) *seen = file.stat;
  if (distrust != nullptr) {
    *distrust = TrustOf(file.stat, host.RunUser());
    if (*distrust != JournalRefusal::kNone) {
      host.Close(fd);
      return FileState::kForeign;
    }
  }
  bool holds = file.stat.size == size && size <= kLargestCopy;
  StreamDigest read;
  std::string piece(kPiece, '\0');
  std::uint64_t total = 0;
  while (holds) {
    const long count = host.Read(fd, piece.data(), piece.size());
    if (count < 0) {
      host.Close(fd);
      RaiseFailure(ReadFailureCode(ErrorOf(count)));
    }
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
    holds = total <= size;
    read.Add(std::string_view(piece.data(), static_cast<std::size_t>(count)));
  }
  host.Close(fd);
  return holds && total == size && read.Value() == digest ? FileState::kHolds : FileState::kOther;
}

// A descriptor that is closed when the step that opened it ends, raised or
// not.
class ClosingDescriptor {
 public:
  ClosingDescriptor(HostFiles& host, int fd) : host_(host), fd_(fd) {}
  ClosingDescriptor(const ClosingDescriptor&) = delete;
  ClosingDescriptor& operator=(const ClosingDescriptor&) = delete;
  ~ClosingDescriptor() { host_.Close(fd_); }

 private:
  HostFiles& host_;
  int fd_;
};

// What a refusal says of the file it names.
std::string RefusalText(JournalRefusal refusal) {
  switch (refusal) {
    case JournalRefusal::kNotRegular:
      return "is not a regular file";
    case JournalRefusal::kTooLarge:
      return "is larger than any run writes";
    case JournalRefusal::kAnotherUser:
      return "belongs to another user";
    case JournalRefusal::kAnotherName:
      return "has another name too";
    case JournalRefusal::kNone:
      break;
  }
  return std::string();
}

const char* const kUnknownDirectory = "it names a directory that HALDREN.CFG does not give";

class StationRecovery {
 public:
  StationRecovery(HostFiles& host, DirectoryLookUp& look_up,
                  const std::vector<std::string>& message_directories, RunWrittenFiles& written,
                  RecoveryOutcome& outcome)
      : host_(host),
        look_up_(look_up),
        directories_(message_directories),
        written_(written),
        outcome_(outcome) {}

  void Run() {
    if (!look_up_.HostDirectoryOf("", &station_)) return;
    std::vector<std::string> entries = List(station_);
    TakeUpEarlierRecords(entries);
    std::sort(entries.begin(), entries.end());
    // A step that names no file fails naming the one named last before it.
    std::string named_last;
    for (const std::string& name : entries) {
      const std::string capture = CaptureOfJournal(name);
      if (capture.empty()) continue;
      const std::optional<std::string> recovered =
          NamingFile(name, [&] { return RecoverJournal(name, capture); });
      if (!recovered) return;
      named_last = *recovered;
    }
    NamingFile(named_last, [&] { ClearAllLeftovers(); });
  }

 private:
  void ClearAllLeftovers() {
    // Listed again: finishing a batch has put some of its copies in place.
    ClearLeftovers(station_, List(station_), true);
    for (const std::string& directory_name : directories_) {
      std::string directory;
      if (!look_up_.HostDirectoryOf(directory_name, &directory) || directory == station_ ||
          !cleared_.insert(directory).second) {
        continue;
      }
      ClearLeftovers(directory, List(directory), false);
    }
  }

  std::vector<std::string> List(const std::string& directory) {
    std::vector<std::string> entries;
    const HostError listed = ErrorOf(host_.ListDirectory(directory, &entries));
    RaiseUnlessNotThere(listed);
    return entries;
  }

  // An earlier version's record of a capture file reads as its journal. One
  // the host cannot rename raises: left under its name, it would be cleared
  // as a leftover.
  void TakeUpEarlierRecords(std::vector<std::string>& entries) {
    for (std::string& name : entries) {
      const std::string prefix = EarlierRecordName("");
      if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
      const std::string journal = JournalName(name.substr(prefix.size()));
      if (std::find(entries.begin(), entries.end(), journal) != entries.end()) continue;
      // Only the run's own ordinary file is a record to take up, judged
      // before it takes the journal's name; anything else is left over.
      HostStat record;
      const HostError unknown = ErrorOf(host_.StatEntry(station_ + name, &record));
      if (IsNotThere(unknown)) continue;
      if (unknown) RaiseFailure(SearchFailureCode(unknown), name);
      if (!record.IsOneNamedFile() || record.owner != host_.RunUser()) continue;
      if (const HostError error = ErrorOf(host_.Rename(station_ + name, station_ + journal))) {
        RaiseFailure(RenameFailureCode(error), name);
      }
      name = journal;
    }
  }

  // The host directory a journal's directory name stands for, or nullopt for
  // one that is no directory of the station.
  std::optional<std::string> DirectoryOf(const std::string& name) {
    if (name.empty()) return station_;
    const bool given = std::any_of(directories_.begin(), directories_.end(),
                                   [&](const std::string& known) { return known == name; });
    std::string directory;
    if (!given || !look_up_.HostDirectoryOf(name, &directory)) return std::nullopt;
    return directory;
  }

  bool RunWrites(const std::string& directory, const std::string& name, JournaledWrite write) {
    return written_.IsWritten(station_, directory, name, write);
  }

  // Whether the entry is another user's: asked of a file the host would not
  // let the run open, which it then does not obey either.
  bool IsAnotherUsers(const std::string& path) {
    HostStat stat;
    return host_.StatEntry(path, &stat) == 0 && stat.owner != host_.RunUser();
  }

  std::nullopt_t Refuse(const std::string& journal, std::string reason) {
    outcome_.refused_name = journal;
    outcome_.refused_reason = std::move(reason);
    outcome_.remove_name = foreign_copy_.empty() ? journal : foreign_copy_;
    return std::nullopt;
  }

  // Gives the file it named last: the journal, or the last copy a finished
  // batch put in place; none when the journal is refused.
  std::optional<std::string> RecoverJournal(const std::string& name, const std::string& capture) {
    HostStat capture_stat;
    const HostError unknown = ErrorOf(host_.Stat(station_ + capture, &capture_stat));
    if (unknown && !IsDirectoryMissing(unknown)) RaiseFailure(SearchFailureCode(unknown));
    const std::uint64_t capture_size = unknown ? 0 : capture_stat.size;
    JournalFile journal(host_);
    JournalContents contents;
    // Its renames name one of the message directories.
    std::size_t directory_length = 0;
    for (const std::string& directory : directories_) {
      directory_length = std::max(directory_length, directory.size());
    }
    JournalRefusal refusal = JournalRefusal::kNone;
    try {
      refusal =
          journal.Open(station_ + name, LargestJournal(capture_size, directory_length), &contents);
    } catch (const Failure& failure) {
      if (failure.code() != kPathFileAccessError || !IsAnotherUsers(station_ + name)) throw;
      refusal = JournalRefusal::kAnotherUser;
    }
    if (refusal != JournalRefusal::kNone) return Refuse(name, "it " + RefusalText(refusal));
    // Judged whole first: a journal that is not obeyed has touched nothing.
    std::vector<JudgedBatch> batches;
    if (std::string why = Judge(contents, batches); !why.empty()) {
      return Refuse(name, std::move(why));
    }
    runs_.insert(contents.run_tokens.begin(), contents.run_tokens.end());
    if (contents.open_append) PutBackOrKeepAppend(journal, *contents.open_append);
    // Text appended in place that no batch committed is filed again. The
    // batches are then judged on the file as it was: an earlier batch that
    // put the file in place finds its own bytes there again.
    if (contents.open_extend) {
      PutBackExtend(journal, *contents.open_extend);
      JudgeAgain(contents, batches);
    }
    // The last batch decides: one whose flush was cut off is dropped, and the
    // one before it is then the last.
    while (!batches.empty()) {
      std::string renamed;
      if (!batches.back().cut_off) {
        PutEarlierInPlace(batches);
        FinishBatch(journal, batches.back(), renamed);
        return renamed.empty() ? name : renamed;
      }
      FinishBatch(journal, batches.back(), renamed);
      // The journal ends with the dropped batch's extend again.
      const bool put_back = batches.back().extend.has_value();
      if (put_back) PutBackExtend(journal, *batches.back().extend);
      batches.pop_back();
      if (put_back) JudgeAgain(contents, batches);
    }
    return name;
  }

  struct Step {
    std::string from;
    std::string to;
    std::string directory;
    CopyIdentity copy;  // the file the copy was when it was read
    bool exchange = false;
  };

  // A batch as its files stand: the copies still to take their names, and
  // whether its flush was cut off.
  struct JudgedBatch {
    std::uint64_t start = 0;
    std::vector<Step> pending;
    std::set<std::string> targets;  // every name it puts a copy at
    std::optional<JournalAppend> extend;
    bool cut_off = false;
  };

  enum class StepState { kDone, kPending, kCutOff, kForeign };

  // Why the journal is not to be obeyed, or "" when it is; its open batches
  // judged, the last at the back.
  std::string Judge(const JournalContents& contents, std::vector<JudgedBatch>& batches) {
    if (contents.open_append) {
      if (std::string why = JudgeAppend(*contents.open_append); !why.empty()) return why;
    }
    if (contents.open_extend) {
      if (std::string why = JudgeAppend(*contents.open_extend); !why.empty()) return why;
    }
    const std::vector<JournalBatch>& open = contents.open_batches;
    for (std::size_t at = 0; at < open.size(); ++at) {
      JudgedBatch& judged = batches.emplace_back();
      if (std::string why = JudgeBatch(open[at], judged); !why.empty()) return why;
      if (!open[at].extend) continue;
      const JournalAppend& extend = *open[at].extend;
      if (std::string why = JudgeAppend(extend); !why.empty()) return why;
      judged.extend = extend;
      // A later extend of the file was begun only once this batch was
      // flushed, its text durable; that extend may have written over its
      // last bytes since.
      const auto same_file = [&](const std::optional<JournalAppend>& later) {
        return later && later->directory == extend.directory && later->name == extend.name;
      };
      const bool followed =
          same_file(contents.open_extend) ||
          std::any_of(open.begin() + static_cast<long>(at) + 1, open.end(),
                      [&](const JournalBatch& later) { return same_file(later.extend); });
      if (!followed && !HoldsExtendedText(extend)) judged.cut_off = true;
    }
    return std::string();
  }

  // The batches still to decide judged again, after a file they name
  // changed: the journal was obeyed already, and its trust does not change.
  void JudgeAgain(const JournalContents& contents, std::vector<JudgedBatch>& batches) {
    const std::size_t count = batches.size();
    batches.clear();
    static_cast<void>(Judge(contents, batches));
    batches.resize(count);
  }

  // Whether the file holds the text a batch appended in place, and nothing
  // past it: its lead, and from the append point exactly the text's bytes.
  bool HoldsExtendedText(const JournalAppend& extend) {
    const std::optional<std::string> directory = DirectoryOf(extend.directory);
    if (!directory) return false;
    const OwnFile file = OpenOwnFile(host_, *directory + extend.name, O_RDONLY, OpenMode::kRead);
    if (file.kind != OwnFile::Kind::kOpen) return false;
    const ClosingDescriptor closing(host_, file.descriptor);
    const std::uint64_t size = file.stat.size;
    return size == extend.append_start + extend.length && HasLead(file.descriptor, size, extend) &&
           HasText(file.descriptor, size, extend);
  }

  // An append is put back only in a file a run appends to, and only in one
  // of the run's user's own with one name.
  std::string JudgeAppend(const JournalAppend& append) {
    const std::optional<std::string> directory = DirectoryOf(append.directory);
    if (!directory) return kUnknownDirectory;
    if (!RunWrites(*directory, append.name, JournaledWrite::kAppend)) {
      return "it names " + append.name + ", which no run appends to";
    }
    const std::string path = *directory + append.name;
    const OwnFile file = OpenPutBack(path);
    JournalRefusal distrust = JournalRefusal::kNone;
    if (file.kind == OwnFile::Kind::kOpen) {
      distrust = TrustOf(file.stat, host_.RunUser());
      host_.Close(file.descriptor);
    } else if (file.kind == OwnFile::Kind::kNotOrdinary && IsAnotherUsers(path)) {
      distrust = JournalRefusal::kAnotherUser;
    }
    if (distrust == JournalRefusal::kNone) return std::string();
    return "the file " + append.name + " it would put back " + RefusalText(distrust);
  }

  // Every copy takes a name a run writes, in a directory of the station; a
  // copy to be put in place is the run's user's own with one name. A batch
  // in a directory that is not the station's is not obeyed.
  std::string JudgeBatch(const JournalBatch& batch, JudgedBatch& judged) {
    judged.start = batch.start;
    for (const JournalRename& rename : batch.renames) {
      const std::optional<std::string> directory = DirectoryOf(rename.directory);
      if (!directory) return kUnknownDirectory;
      if (!RunWrites(*directory, rename.target_name, JournaledWrite::kReplace)) {
        return "it names " + rename.target_name + ", which no run writes";
      }
      const std::string from = *directory + rename.copy_name;
      const std::string to = *directory + rename.target_name;
      judged.targets.insert(to);
      JournalRefusal distrust = JournalRefusal::kNone;
      CopyIdentity copy;
      StepState state = StepState::kForeign;
      try {
        state = StateOfStep(rename, from, to, distrust, &copy);
      } catch (const Failure& failure) {
        if (failure.code() != kPathFileAccessError || !IsAnotherUsers(from)) throw;
        distrust = JournalRefusal::kAnotherUser;
      }
      if (state == StepState::kForeign) {
        foreign_copy_ = rename.directory + rename.copy_name;
        return "the hidden copy " + rename.copy_name + " it names " + RefusalText(distrust);
      }
      if (state == StepState::kPending) {
        judged.pending.push_back({from, to, *directory, copy, rename.exchange});
      }
      judged.cut_off = judged.cut_off || state == StepState::kCutOff;
    }
    return std::string();
  }

  // A rename is pending while its copy holds the text, and done once the
  // name does; an exchange is done once the name holds the text (the copy
  // then holds the old file), and pending while the copy does. A pending
  // exchange is finished by a swap, so that the old file is kept while the
  // name is looked at; it then goes, as no later batch of this run will
  // write it again. A copy with another name is no copy of the run's,
  // whatever it holds.
  StepState StateOfStep(const JournalRename& rename, const std::string& from, const std::string& to,
                        JournalRefusal& distrust, CopyIdentity* copy_seen) {
    if (rename.exchange &&
        StateOfFile(host_, to, rename.size, rename.digest) == FileState::kHolds) {
      return StepState::kDone;
    }
    HostStat seen;
    FileState copy = StateOfFile(host_, from, rename.size, rename.digest, &distrust, &seen);
    if (copy == FileState::kForeign) return StepState::kForeign;
    if (copy == FileState::kHolds && !seen.IsOneNamedFile()) copy = FileState::kOther;
    *copy_seen = CopyIdentity::Of(seen);
    if (copy == FileState::kHolds) return StepState::kPending;
    if (rename.exchange || copy == FileState::kOther ||
        StateOfFile(host_, to, rename.size, rename.digest) != FileState::kHolds) {
      return StepState::kCutOff;
    }
    return StepState::kDone;
  }

  // Finishes the batch, or drops it (false) when it never reached its
  // flush. Once its flush is made, every copy it names is there whole or has
  // taken its name; a copy that is neither says the flush was cut off, before
  // any rename. A target that holds a copy's bytes says nothing: a message
  // filed again gives the same file. The name of the last copy put in place
  // is left in renamed.
  bool FinishBatch(JournalFile& journal, const JudgedBatch& batch, std::string& renamed) {
    const std::vector<Step>& pending = batch.pending;
    if (batch.cut_off) {
      for (const Step& step : pending) host_.Unlink(step.from);
      journal.CutBack(batch.start);
      return false;
    }
    for (const Step& step : pending) named_.insert(step.from);
    DurableDirectories written(host_);
    for (const Step& step : pending) {
      renamed = step.to.substr(step.directory.size());
      PutStepInPlace(step, written);
    }
    NamingFile(renamed, [&] {
      written.RecordWritten(station_);
      written.Flush();
      journal.Append(DoneLine());
    });
    return true;
  }

  // A batch before a whole last one was flushed before the last began: its
  // copies that still hold their text take their names first, in order,
  // unless a later batch puts its own copy there (whose text is the newer,
  // whether it is in place already or not). The last batch's done line ends
  // them all.
  void PutEarlierInPlace(const std::vector<JudgedBatch>& batches) {
    DurableDirectories written(host_);
    for (std::size_t earlier = 0; earlier + 1 < batches.size(); ++earlier) {
      for (const Step& step : batches[earlier].pending) {
        const bool superseded = std::any_of(
            batches.begin() + static_cast<long>(earlier) + 1, batches.end(),
            [&](const JudgedBatch& later) { return later.targets.count(step.to) != 0; });
        if (superseded) continue;
        PutStepInPlace(step, written);
      }
    }
    written.Flush();
  }

  void PutStepInPlace(const Step& step, DurableDirectories& written) {
    const std::string renamed = step.to.substr(step.directory.size());
    // What took the copy's name since it was read never keeps the file's.
    CopyPlace place = CopyPlace::kHidden;
    bool swaps_work = true;
    const CopyPut put =
        PutCopyInPlace(host_, step.from, step.to, step.copy, step.exchange, place, swaps_work);
    if (put.failure) RaiseFailure(put.failure, renamed);
    if (put.swapped) DropSwappedOut(step, renamed);
    named_.erase(step.from);
    written.RecordWritten(step.directory);
  }

  // The old file a swap left under the copy's name goes, as a rename would
  // have dropped it. One that cannot go is swapped back, and the step is
  // left pending as it was.
  void DropSwappedOut(const Step& step, const std::string& renamed) {
    const HostError error = ErrorOf(host_.Unlink(step.from));
    if (!error || IsNotThere(error)) return;
    static_cast<void>(host_.Exchange(step.from, step.to));
    RaiseFailure(DeleteFailureCode(error), renamed);
  }

  // An append in place that a run was writing when it ended: a whole text
  // stays, a torn one is put back.
  void PutBackOrKeepAppend(JournalFile& journal, const JournalAppend& append) {
    const std::optional<std::string> directory = DirectoryOf(append.directory);
    if (directory) PutBack(*directory + append.name, append, true);
    journal.Append(AppendEndsLine());
  }

  // Text a batch appended in place and never committed goes, whole or torn:
  // a later run sets it aside again.
  void PutBackExtend(JournalFile& journal, const JournalAppend& extend) {
    const std::optional<std::string> directory = DirectoryOf(extend.directory);
    if (directory) PutBack(*directory + extend.name, extend, false);
    journal.Append(UnextendedLine());
  }

  // The file an append puts back, opened to write; a read-only one is not
  // opened, as nothing is put back in it.
  OwnFile OpenPutBack(const std::string& path) {
    try {
      return OpenOwnFile(host_, path, O_RDWR, OpenMode::kAppend);
    } catch (const Failure& failure) {
      if (failure.code() != kPathFileAccessError) throw;
      OwnFile read_only;
      read_only.kind = OwnFile::Kind::kNotOrdinary;
      return read_only;
    }
  }

  // A file that is gone, no ordinary file, or read-only now has nothing to
  // put back, nor one put in the judged file's place meanwhile that the run
  // may not trust, nor one without the lead bytes; with keep_whole, nor one
  // that holds the whole text. One the host cannot show, read or put back on
  // stable storage now raises, and the journal keeps what puts it back.
  void PutBack(const std::string& path, const JournalAppend& append, bool keep_whole) {
    const OwnFile file = OpenPutBack(path);
    if (file.kind != OwnFile::Kind::kOpen) return;
    const int fd = file.descriptor;
    const ClosingDescriptor closing(host_, fd);
    const std::uint64_t size = file.stat.size;
    if (TrustOf(file.stat, host_.RunUser()) != JournalRefusal::kNone || !file.stat.owner_writable ||
        !HasLead(fd, size, append) || (keep_whole && HasText(fd, size, append))) {
      return;
    }
    if (const FailureCode failure =
            RestoreTail(host_, fd, append.original_size, append.append_start, append.tail)) {
      RaiseFailure(failure);
    }
    // The journal is told the append has ended only once the file is put
    // back on stable storage.
    if (const HostError error = ErrorOf(host_.Fsync(fd))) RaiseFailure(WriteOutFailureCode(error));
  }

  // Whether the bytes at the offset are there whole; a failed read raises,
  // as nothing is judged on it.
  bool ReadAt(int fd, std::uint64_t at, std::string& bytes) {
    const std::size_t wanted = bytes.size();
    if (const HostError error = ReadBytesAt(host_, fd, at, bytes)) {
      RaiseFailure(ReadFailureCode(error));
    }
    return bytes.size() == wanted;
  }

  // The bytes before the append point tell the journaled file from another;
  // a file too short for them is another.
  bool HasLead(int fd, std::uint64_t size, const JournalAppend& append) {
    if (append.append_start > size) return false;
    std::string lead(static_cast<std::size_t>(append.lead_length), '\0');
    return ReadAt(fd, append.append_start - append.lead_length, lead) &&
           DigestOf(lead) == append.lead_digest;
  }

  // Read in pieces: a batch's text may be large.
  bool HasText(int fd, std::uint64_t size, const JournalAppend& append) {
    if (size < append.append_start + append.length || append.length > kLargestCopy) return false;
    StreamDigest text;
    std::string piece;
    for (std::uint64_t at = 0; at < append.length; at += piece.size()) {
      piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, append.length - at)));
      if (!ReadAt(fd, append.append_start + at, piece)) return false;
      text.Add(piece);
    }
    return text.Value() == append.digest;
  }

  // The station directory is the station's alone, under its lock; in a
  // message directory, which another station may share, only the copies of
  // this station's runs are its to remove (and what earlier versions left).
  void ClearLeftovers(const std::string& directory, const std::vector<std::string>& entries,
                      bool station_alone) {
    for (const std::string& name : entries) {
      if (!IsOwnName(name) || !CaptureOfJournal(name).empty()) continue;
      const std::string token = TokenOfCopy(name);
      if (!station_alone && !token.empty() && runs_.count(token) == 0) continue;
      if (named_.count(directory + name) == 0) RemoveLeftover(directory, name);
    }
  }

  // A leftover that cannot be removed stops the run while a journal still
  // names its run; what is no file (a directory in the way) stays.
  void RemoveLeftover(const std::string& directory, const std::string& name) {
    const HostError error = ErrorOf(host_.Unlink(directory + name));
    if (!error || IsNotThere(error) || error.error == EISDIR || error.error == EPERM) return;
    RaiseFailure(DeleteFailureCode(error), name);
  }

  HostFiles& host_;
  DirectoryLookUp& look_up_;
  const std::vector<std::string>& directories_;  // the areas' message directories
  RunWrittenFiles& written_;
  RecoveryOutcome& outcome_;
  std::string station_;
  std::string foreign_copy_;     // as a journal names it, when one is refused
  std::set<std::string> named_;  // copies a batch left pending still needs
  std::set<std::string> runs_;   // tokens of this station's runs
  std::set<std::string> cleared_;
};

}  // namespace

void RecoverStation(HostFiles& host, DirectoryLookUp& directories,
                    const std::vector<std::string>& message_directories, RunWrittenFiles& written,
                    RecoveryOutcome& outcome) {
  StationRecovery(host, directories, message_directories, written, outcome).Run();
}

}  // namespace vortane
