#include "textio/left_files.h"

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "textio/append_intent.h"
#include "textio/buffered_writing.h"
#include "textio/commit_note.h"
#include "textio/replacement_file.h"
#include "textio/text_file.h"

namespace vortane {
namespace {

constexpr std::string_view kNotePrefix = ".vortane-append-";

// Whether the note is settled, or waits for good reason: a read-only file
// is not appended to either.
bool SettleNoteOf(HostFiles& host, const std::string& directory, const std::string& target) {
  TextFile file;
  file.mode = OpenMode::kAppend;
  file.host_directory = directory;
  file.host_path = directory + target;
  HostStat stat;
  const HostError missing = ErrorOf(host.Stat(file.host_path, &stat));
  if (missing && !IsDirectoryMissing(missing)) return false;
  if (!missing) {
    if (!stat.is_regular || !stat.owner_writable) return true;
    file.descriptor = host.Open(file.host_path, O_RDWR | O_NOFOLLOW, 0);
    if (file.descriptor < 0) return false;
  } else {
    stat = HostStat{};  // no file: the note is only removed
  }
  const FailureCode failure = SettleLeftAppend(host, file, stat);
  if (file.descriptor >= 0) host.Close(file.descriptor);
  return !failure;
}

std::optional<CommitNote> ReadCommitNote(HostFiles& host, const std::string& path) {
  const int fd = host.Open(path, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return std::nullopt;
  std::vector<char> bytes;
  const FailureCode failure = ReadAll(host, fd, bytes);
  host.Close(fd);
  if (failure) return std::nullopt;
  return DecodeCommitNote(std::string_view(bytes.data(), bytes.size()));
}

// Finishes the batches that ended runs had made durable but not yet put in
// place, oldest first, flushes what that did, and then removes their notes.
// A torn note stands for a batch that never reached its flush: its hidden
// files go with the others. Gives the tokens whose notes could not be
// finished: their hidden files must stay.
std::set<std::string> FinishLeftCommits(HostFiles& host, const std::string& directory,
                                        const std::vector<std::string>& entries,
                                        const std::string& own_token,
                                        std::map<std::string, bool>& ended) {
  std::map<std::pair<std::string, long>, std::string> notes;
  for (const std::string& name : entries) {
    std::string token;
    long count = 0;
    if (!ParseCommitNoteName(name, &token, &count) || token == own_token) continue;
    // Notes lie in the station directory, which the run holds locked: the
    // run that wrote one has ended, whatever its process does now. Its
    // hidden files are then its leftovers too.
    ended[token] = true;
    notes[{token, count}] = name;
  }
  std::set<std::string> unfinished;
  std::vector<std::string> finished;
  for (const auto& [key, name] : notes) {
    if (unfinished.count(key.first) != 0) continue;
    const std::optional<CommitNote> note = ReadCommitNote(host, directory + name);
    if (note && !FinishCommit(host, *note)) {
      unfinished.insert(key.first);
      continue;
    }
    finished.push_back(name);
  }
  if (finished.empty()) return unfinished;
  const int fd = host.Open(directory, O_RDONLY | O_DIRECTORY, 0);
  const bool synced = fd >= 0 && host.SyncFileSystem(fd) == 0;
  if (fd >= 0) host.Close(fd);
  if (synced) {
    for (const auto& name : finished) host.Unlink(directory + name);
  }
  return unfinished;
}

}  // namespace

bool ClearLeftFiles(HostFiles& host, const std::string& directory,
                    const std::vector<std::string>& entries, const std::string& own_token) {
  bool all_notes_settled = true;
  std::map<std::string, bool> ended;  // by token
  const std::set<std::string> unfinished =
      FinishLeftCommits(host, directory, entries, own_token, ended);
  for (const std::string& name : entries) {
    if (name.rfind(kNotePrefix, 0) == 0 && name.size() > kNotePrefix.size()) {
      all_notes_settled =
          SettleNoteOf(host, directory, name.substr(kNotePrefix.size())) && all_notes_settled;
      continue;
    }
    const std::string token = HiddenFileToken(name);
    if (token.empty() || token == own_token || unfinished.count(token) != 0) continue;
    auto known = ended.find(token);
    if (known == ended.end()) known = ended.emplace(token, RunOfTokenEnded(host, token)).first;
    if (known->second) host.Unlink(directory + name);
  }
  return all_notes_settled;
}

}  // namespace vortane
