#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/screen_model.h"
#include "support/program_files.h"
#include "support/sweep_starts.h"

namespace vortane::testing {

inline const char* CallName(HostCall kind) {
  switch (kind) {
    case HostCall::kOpen:
      return "Open";
    case HostCall::kRead:
      return "Read";
    case HostCall::kWrite:
      return "Write";
    case HostCall::kWriteAt:
      return "WriteAt";
    case HostCall::kSeek:
      return "Seek";
    case HostCall::kTruncate:
      return "Truncate";
    case HostCall::kClose:
      return "Close";
    case HostCall::kFsync:
      return "Fsync";
    case HostCall::kSyncFileSystem:
      return "SyncFileSystem";
    case HostCall::kRename:
      return "Rename";
    case HostCall::kExchange:
      return "Exchange";
    case HostCall::kUnlink:
      return "Unlink";
    case HostCall::kStat:
      return "Stat";
    case HostCall::kStatEntry:
      return "StatEntry";
    case HostCall::kListDirectory:
      return "ListDirectory";
    case HostCall::kWorkingDirectory:
      return "WorkingDirectory";
    case HostCall::kStatOpen:
      return "StatOpen";
  }
  return "?";
}

inline const char* ErrorName(int error) {
  return error == ENOSPC ? "ENOSPC" : error == EIO ? "EIO" : error == EACCES ? "EACCES" : "?";
}

// The message text of the codes a host failure can give.
inline std::string MessageOf(int code, const std::string& file_name) {
  static const std::map<int, std::string> texts = {
      {57, "Device I/O error"}, {61, "Disk full"},         {64, "Bad file name"},
      {67, "Too many files"},   {70, "Permission denied"}, {75, "Path/File access error"},
      {76, "Path not found"}};
  if (code == 53) return "File NOT found   { " + file_name + " }";
  const auto found = texts.find(code);
  return found == texts.end() ? "?" : found->second;
}

// What each call of the clean run may lead to when it fails: which codes,
// which current file name, or no failure at all.
class SweepOracle {
 public:
  explicit SweepOracle(const CleanSweepRun& clean) : clean_(clean) {
    // A hidden file belongs to the file it next takes the place of; a pooled
    // old file, after its last exchange, to the file it was swapped out of.
    std::vector<std::string> swapped_out(clean.calls.size());
    std::map<std::string, std::string> old_files;  // pooled file -> the file it held
    for (std::size_t n = 0; n < clean.calls.size(); ++n) {
      const RecordedCall& call = clean.calls[n];
      if (call.kind == HostCall::kExchange) old_files[call.path] = call.other_path;
      const auto old_file = old_files.find(call.path);
      if (old_file != old_files.end()) swapped_out[n] = old_file->second;
    }
    std::map<std::string, std::string> replaced;  // hidden file -> the file it replaces
    owners_.resize(clean.calls.size());
    for (std::size_t n = clean.calls.size(); n-- > 0;) {
      const RecordedCall& call = clean.calls[n];
      if (call.kind == HostCall::kRename || call.kind == HostCall::kExchange) {
        replaced[call.path] = call.other_path;
      }
      const auto target = replaced.find(call.path);
      owners_[n] = NameOf(target != replaced.end()  ? target->second
                          : !swapped_out[n].empty() ? swapped_out[n]
                                                    : FileOfNote(call.path, kSweepJournal));
    }
    // The existence test is the look-up of the capture file that the
    // reading of the setup file follows; the start of the run may look the
    // capture file up before that, and read the setup file before that too.
    const std::string capture = clean.directory + kSweepCapture;
    const std::string setup = clean.directory + "HALDREN.CFG";
    std::size_t capture_look_up = 0;
    for (std::size_t n = 0; n < clean.calls.size() && first_capture_call_ == 0; ++n) {
      const RecordedCall& call = clean.calls[n];
      if (call.path == capture) capture_look_up = n + 1;
      if (call.path == setup && capture_look_up != 0) first_capture_call_ = capture_look_up;
    }
  }

  long Calls() const { return static_cast<long>(clean_.calls.size()); }
  const RecordedCall& Call(long n) const { return clean_.calls[Index(n)]; }

  // The existence test of the capture file comes before the trap is armed.
  bool BeforeTrap(long n) const { return static_cast<std::size_t>(n) <= first_capture_call_; }

  // Closing what was only read loses nothing, so its failure is no failure;
  // nor does closing the journal, whose lines were each written in one piece
  // and are checked when read, nor a file kept open past the flush that made
  // what was written to it durable.
  bool Tolerated(long n) const {
    return Call(n).kind == HostCall::kClose && ((Call(n).flags & O_ACCMODE) == O_RDONLY ||
                                                IsJournal(Call(n).path) || FlushedBeforeClose(n));
  }

  // The failure codes a host refusal maps to, by the operation the call
  // belongs to: opening for reading or for creating, writing out (closing,
  // putting a replacement in place and flushing included), reading,
  // deleting, or finding a name. A host never gives ENOSPC for finding a
  // name; any code of opening will do there.
  std::set<int> Codes(long n, int error) const {
    const RecordedCall& call = Call(n);
    const std::map<int, std::set<int>> writing = {{ENOSPC, {61}}, {EIO, {57}}, {EACCES, {75}}};
    const std::map<int, std::set<int>> reading_open = {{ENOSPC, {53}}, {EIO, {57}}, {EACCES, {75}}};
    const std::map<int, std::set<int>> creating_open = {
        {ENOSPC, {67}}, {EIO, {57}}, {EACCES, {75}}};
    const std::map<int, std::set<int>> deleting = {{ENOSPC, {53}}, {EIO, {57}}, {EACCES, {53}}};
    const std::map<int, std::set<int>> searching = {
        {ENOSPC, {53, 57, 67}}, {EIO, {57}}, {EACCES, {75}}};
    const std::map<int, std::set<int>>* table = &writing;
    switch (call.kind) {
      case HostCall::kOpen:
        if ((call.flags & O_DIRECTORY) == 0) {
          table = (call.flags & O_ACCMODE) == O_RDONLY ? &reading_open : &creating_open;
        }
        break;
      case HostCall::kRead:
      case HostCall::kSeek:
        return {57};
      case HostCall::kUnlink:
        table = &deleting;
        break;
      case HostCall::kStat:
      case HostCall::kStatEntry:
      case HostCall::kStatOpen:
      case HostCall::kListDirectory:
      case HostCall::kWorkingDirectory:
        table = &searching;
        break;
      default:
        break;
    }
    return table->at(error);
  }

  // The current file name when call n fails: the file of the call. Calls on
  // no file of their own (the working directory, directories) and reads of
  // the capture file report the file named last before them, or the one
  // their step is about to use; a look-up of the capture file may come
  // before the step names it.
  std::set<std::string> Names(long n) const {
    const RecordedCall& call = Call(n);
    const bool on_capture = call.path == clean_.directory + kSweepCapture;
    // The journal's lines of an append in place belong to that append's step.
    const bool on_journal = IsJournal(call.path);
    if (!owners_[Index(n)].empty() && !on_journal &&
        !(on_capture && (call.kind == HostCall::kRead || call.kind == HostCall::kStat ||
                         call.kind == HostCall::kStatEntry))) {
      return {owners_[Index(n)]};
    }
    std::set<std::string> names;
    if (!owners_[Index(n)].empty()) names.insert(owners_[Index(n)]);
    // Each pass names the counter file first, which a batch holds without a
    // host call.
    if (on_capture) names.insert(kSweepCounter);
    for (long before = n - 1; before >= 1; --before) {
      if (Named(before)) {
        names.insert(owners_[Index(before)]);
        break;
      }
    }
    for (long after = n + 1; after <= Calls(); ++after) {
      if (Named(after)) {
        names.insert(owners_[Index(after)]);
        break;
      }
    }
    return names;
  }

  std::string Describe(long n, int error) const {
    const RecordedCall& call = Call(n);
    std::string path = call.path;
    if (path.rfind(clean_.directory, 0) == 0) path.erase(0, clean_.directory.size());
    return "call " + std::to_string(n) + " " + CallName(call.kind) + "(" + path + ") " +
           ErrorName(error);
  }

 private:
  static std::size_t Index(long n) { return static_cast<std::size_t>(n - 1); }

  // Whether the file system was flushed after the last write or cut through
  // the descriptor that call n closes, back to its earlier closing.
  bool FlushedBeforeClose(long n) const {
    for (long before = n - 1; before >= 1; --before) {
      const RecordedCall& call = Call(before);
      if (call.kind == HostCall::kSyncFileSystem) return true;
      if (call.fd != Call(n).fd) continue;
      if (call.kind == HostCall::kWrite || call.kind == HostCall::kWriteAt ||
          call.kind == HostCall::kTruncate) {
        return false;
      }
      if (call.kind == HostCall::kClose) return true;
    }
    return true;
  }

  // Whether the step of call n named its file before it: the capture file
  // is named when it is opened and deleted, not when it is read, closed with
  // every other file, or looked up.
  bool Named(long n) const {
    const RecordedCall& call = Call(n);
    if (owners_[Index(n)].empty()) return false;
    // The pooled old files closed and removed at the end of filing are no
    // step of the file they were swapped out of.
    if (call.kind == HostCall::kClose ||
        (call.kind == HostCall::kUnlink && ProgramFileOf(call.path) == ProgramFile::kHiddenCopy)) {
      return false;
    }
    return call.path != clean_.directory + kSweepCapture || call.kind == HostCall::kOpen ||
           call.kind == HostCall::kUnlink;
  }

  // The file name as the run's steps form it, or "" for a directory.
  std::string NameOf(const std::string& path) const {
    if (path.rfind(clean_.directory, 0) != 0) return {};
    std::string relative = path.substr(clean_.directory.size());
    if (relative.empty() || relative.back() == '/' || std::filesystem::is_directory(path)) {
      return {};
    }
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    return relative;
  }

  const CleanSweepRun& clean_;
  std::vector<std::string> owners_;
  std::size_t first_capture_call_ = 0;
};

inline bool ScreenHolds(ScreenModel& screen, const std::string& text) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// What is wrong with the end of a run whose call n failed with error: its
// exit status, its ERROR.LOG entry and its screen.
inline std::vector<std::string> EndProblems(const SweepOracle& oracle, long n, int error,
                                            int status, WholeRun& station, const Snapshot& before,
                                            const Snapshot& after, const Snapshot& clean_after) {
  std::vector<std::string> problems;
  const std::string old_log = before.count(kSweepErrorLog) ? before.at(kSweepErrorLog) : "";
  const std::string log = after.count(kSweepErrorLog) ? after.at(kSweepErrorLog) : "";
  if (oracle.Tolerated(n)) {
    if (status != 0) problems.push_back("exit " + std::to_string(status) + ", not 0");
    if (after != clean_after) problems.push_back("a tolerated failure changed the result");
    return problems;
  }
  if (log.compare(0, old_log.size(), old_log) != 0) {
    problems.push_back("the old log entries changed");
    return problems;
  }
  const std::string entry = log.substr(old_log.size());
  if (oracle.BeforeTrap(n)) {
    if (status != 255) problems.push_back("exit " + std::to_string(status) + ", not 255");
    // The journal a failed run left names its own station's capture
    // file, so it is no part of the comparison.
    Snapshot kept = after;
    Snapshot old_files = before;
    std::erase_if(kept, [](const auto& file) { return IsJournal(file.first); });
    std::erase_if(old_files, [](const auto& file) { return IsJournal(file.first); });
    if (kept != old_files && !HoldsLeftBatch(before)) {
      problems.push_back("an early failure end changed files");
    }
    bool shown = false;
    // A failure of the start of a run names the file of its step.
    for (const int code : oracle.Codes(n, error)) {
      const std::string message = MessageOf(code, "");
      shown = shown || ScreenHolds(station.Screen(), message.substr(0, message.find('{') + 1));
    }
    if (!shown) problems.push_back("no message on the screen");
    return problems;
  }
  if (status != 1) problems.push_back("exit " + std::to_string(status) + ", not 1");
  // The entry: code line, date and time, message, last file, dashes.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < entry.size();) {
    const std::size_t end = entry.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(entry.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(entry.substr(at, end - at));
    at = end + 2;
  }
  const std::string code_prefix = "*** Vortane *** Execution error # ";
  const std::string file_prefix = "Last file opened ";
  if (lines.size() != 5 || lines[0].rfind(code_prefix, 0) != 0 ||
      lines[1] != "03-14-1994    12:05:00" || lines[3].rfind(file_prefix, 0) != 0 ||
      lines[4] != std::string(66, '-')) {
    problems.push_back("no single well-formed log entry: [" + entry + "]");
    return problems;
  }
  const int code = std::atoi(lines[0].c_str() + code_prefix.size());
  const std::string file_name = lines[3].substr(file_prefix.size());
  const std::set<int> codes = oracle.Codes(n, error);
  const std::set<std::string> names = oracle.Names(n);
  if (codes.count(code) == 0) problems.push_back("code " + std::to_string(code));
  if (names.count(file_name) == 0) problems.push_back("last file " + file_name);
  if (lines[2] != MessageOf(code, file_name)) problems.push_back("message " + lines[2]);
  const std::string shown = "Execution Error # " + std::to_string(code) + "  ";
  if (station.Screen().RowText(12).substr(11, shown.size()) != shown) {
    problems.push_back("screen row 12 [" + station.Screen().RowText(12) + "]");
  }
  return problems;
}

}  // namespace vortane::testing
