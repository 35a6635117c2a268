#include "textio/left_files.h"

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <vector>

#include "textio/append_intent.h"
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

}  // namespace

bool ClearLeftFiles(HostFiles& host, const std::string& directory,
                    const std::vector<std::string>& entries, const std::string& own_token) {
  bool all_notes_settled = true;
  std::map<std::string, bool> ended;  // by token
  for (const std::string& name : entries) {
    if (name.rfind(kNotePrefix, 0) == 0 && name.size() > kNotePrefix.size()) {
      all_notes_settled =
          SettleNoteOf(host, directory, name.substr(kNotePrefix.size())) && all_notes_settled;
      continue;
    }
    const std::string token = HiddenFileToken(name);
    if (token.empty() || token == own_token) continue;
    auto known = ended.find(token);
    if (known == ended.end()) known = ended.emplace(token, RunOfTokenEnded(host, token)).first;
    if (known->second) host.Unlink(directory + name);
  }
  return all_notes_settled;
}

}  // namespace vortane
