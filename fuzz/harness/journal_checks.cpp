#include "fuzz/harness/journal_checks.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness/station_checks.h"
#include "store/journal.h"
#include "store/own_names.h"
#include "store/stream_digest.h"
#include "support/forwarding_host_files.h"
#include "textio/values.h"

namespace vortane::fuzzing {
namespace {

constexpr char kJournal[] = ".vortane-journal-VORTANE.MSG";
// A planted copy holds this many bytes x at most.
constexpr std::uint64_t kLargestPlantedCopy = 4096;

// The contents in the journal's own lines, so that two readings compare
// as text.
std::string Described(const JournalContents& contents) {
  std::string text;
  for (const std::string& payload : contents.progress) text += JournalLine(payload);
  for (const JournalBatch& batch : contents.open_batches) {
    text += std::to_string(batch.start) + ' ' + BatchLines("", batch.renames);
    if (const auto& extend = batch.extend) {
      text += ExtendBeginsLine(*extend) +
              ExtendedLine(extend->append_start + extend->length, extend->digest);
    }
  }
  if (contents.open_append) text += AppendBeginsLine(*contents.open_append);
  if (contents.open_extend) text += ExtendBeginsLine(*contents.open_extend);
  for (const std::string& token : contents.run_tokens) text += RunLine(token);
  return text + std::to_string(contents.good_length);
}

// The offset after the line that begins at the offset given.
std::size_t LineEnd(std::string_view bytes, std::size_t at) {
  const std::size_t end = bytes.find('\n', at);
  return end == std::string_view::npos ? bytes.size() : end + 1;
}

std::string_view PayloadAt(std::string_view bytes, std::size_t at) {
  const std::size_t end = LineEnd(bytes, at);
  return PayloadOf(bytes.substr(at, end - at - 1)).value_or("");
}

// An open batch lies within the trusted lines, from its begin line to its
// commit line, and without that commit line it is no batch.
std::string CheckBatch(std::string_view trusted, const JournalBatch& batch) {
  if (batch.start >= trusted.size() || PayloadAt(trusted, batch.start) != "begin") {
    return "an open batch does not start at a begin line";
  }
  std::size_t at = LineEnd(trusted, batch.start);
  while (at < trusted.size() && PayloadAt(trusted, at).substr(0, 7) != "commit ") {
    at = LineEnd(trusted, at);
  }
  if (at >= trusted.size()) return "an open batch without its commit line";
  const JournalContents cut = ReadJournal(trusted.substr(0, LineEnd(trusted, at) - 1));
  for (const JournalBatch& left : cut.open_batches) {
    if (left.start == batch.start) return "a batch counts without its whole commit line";
  }
  for (const JournalRename& rename : batch.renames) {
    if (!IsHiddenCopyName(rename.copy_name)) return "a rename of no hidden copy";
    if (!IsStationFileName(rename.target_name)) return "a rename to no station file name";
  }
  const std::string lines = BatchLines("", batch.renames);
  const JournalContents again = ReadJournal(lines);
  if (again.good_length != lines.size() || again.open_batches.size() != 1 ||
      BatchLines("", again.open_batches[0].renames) != lines) {
    return "a batch's lines do not read back as written";
  }
  return "";
}

std::string CheckAppend(const JournalAppend& append) {
  if (!IsStationFileName(append.name)) return "an append to no station file name";
  if (append.append_start > append.original_size || append.lead_length > append.append_start) {
    return "an append point outside the file";
  }
  const std::string line = AppendBeginsLine(append);
  const JournalContents again = ReadJournal(line);
  if (!again.open_append || AppendBeginsLine(*again.open_append) != line) {
    return "an append line does not read back as written";
  }
  return "";
}

// Every entry below the station, by its path there.
std::set<std::string> Entries(const ConfinedStation& station) {
  std::set<std::string> entries;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(station.Directory(), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    entries.insert(std::filesystem::relative(it->path(), station.Directory()).string());
  }
  return entries;
}

// The files a run in the station writes, the journal and hidden copies
// aside. Host names are matched whatever their case: a run writes an
// existing file under the host's own spelling of its name.
bool IsStationFile(const std::string& path) {
  static const std::set<std::string> kStationFiles = {"LASTDATA", "VORTANE.OUT", "VORTANE.REJ",
                                                      "ERROR.LOG"};
  const std::string directory = "BBS/DATA/";
  if (path.rfind(directory, 0) == 0) {
    return IsMessageDirectoryFile(UpperCase(path.substr(directory.size())));
  }
  return kStationFiles.count(UpperCase(path)) != 0;
}

// The station's host, noting every file a run opens for writing, renames
// over or swaps that is neither hidden nor a station file a run writes, and
// every file it removes.
class WriteWatch : public testing::ForwardingHostFiles {
 public:
  explicit WriteWatch(ConfinedStation& station)
      : ForwardingHostFiles(station.Files()), prefix_(station.Directory() + "/") {}

  int Open(const std::string& path, int flags, int mode) override {
    const int fd = Inner().Open(path, flags, mode);
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)) != 0) Note(path);
    return fd;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const int result = Inner().Rename(from, to);
    if (result == 0) Note(to);
    return result;
  }
  int Exchange(const std::string& from, const std::string& to) override {
    const int result = Inner().Exchange(from, to);
    if (result == 0) {
      Note(from);
      Note(to);
    }
    return result;
  }
  int Unlink(const std::string& path) override {
    removed.insert(Inside(path));
    return Inner().Unlink(path);
  }

  std::vector<std::string> foreign;
  std::set<std::string> removed;

 private:
  std::string Inside(const std::string& path) const {
    return path.rfind(prefix_, 0) == 0 ? path.substr(prefix_.size()) : path;
  }
  void Note(const std::string& path) {
    const std::string inside = Inside(path);
    const std::string name = inside.substr(inside.rfind('/') + 1);
    if ((name.empty() || name[0] != '.') && !IsStationFile(inside)) foreign.push_back(inside);
  }

  std::string prefix_;
};

// Where a copy the journal names is planted: in the station directory or
// the message directory of DATA, when it is small enough; "" otherwise.
std::string PlantedPath(const JournalRename& rename) {
  if (rename.size > kLargestPlantedCopy) return "";
  if (rename.directory.empty()) return rename.copy_name;
  if (rename.directory == "BBS\\DATA\\") return "BBS/DATA/" + rename.copy_name;
  return "";
}

// The copies the journal's open batches name, each holding its recorded
// size of x. Gives those of the whole batches that take their names by a
// rename; a copy named twice makes no batch whole.
std::set<std::string> PlantCopies(ConfinedStation& station, const JournalContents& contents) {
  std::map<std::string, int> named;
  for (const JournalBatch& batch : contents.open_batches) {
    for (const JournalRename& rename : batch.renames) {
      const std::string path = PlantedPath(rename);
      if (path.empty()) continue;
      station.WriteFile(path, std::string(static_cast<std::size_t>(rename.size), 'x'));
      ++named[path];
    }
  }
  std::set<std::string> to_put_in_place;
  const std::vector<JournalBatch>& batches = contents.open_batches;
  for (std::size_t at = 0; at < batches.size(); ++at) {
    const JournalBatch& batch = batches[at];
    const bool whole =
        !batch.renames.empty() &&
        std::all_of(batch.renames.begin(), batch.renames.end(), [&](const auto& rename) {
          // The planted copy holds what its line says only where the digest
          // is that of its x's; another is no copy, and recovery drops it.
          const std::string path = PlantedPath(rename);
          return !path.empty() && named[path] == 1 &&
                 rename.digest == DigestOf(std::string(static_cast<std::size_t>(rename.size), 'x'));
        });
    for (const JournalRename& rename : batch.renames) {
      // A later batch's copy for the same name holds the newer text.
      const bool superseded =
          std::any_of(batches.begin() + static_cast<long>(at) + 1, batches.end(),
                      [&](const JournalBatch& later) {
                        return std::any_of(later.renames.begin(), later.renames.end(),
                                           [&](const JournalRename& other) {
                                             return other.directory == rename.directory &&
                                                    other.target_name == rename.target_name;
                                           });
                      });
      if (whole && !rename.exchange && !superseded) to_put_in_place.insert(PlantedPath(rename));
    }
  }
  return to_put_in_place;
}

}  // namespace

std::string SealLines(std::string_view bytes) {
  std::string sealed;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) {
      sealed += bytes.substr(at);
      break;
    }
    sealed += JournalLine(bytes.substr(at, end - at));
    at = end + 1;
  }
  return sealed;
}

std::string CheckJournalReading(std::string_view journal) {
  const JournalContents contents = ReadJournal(journal);
  const std::uint64_t good = contents.good_length;
  if (contents.size != journal.size()) return "the journal's size is not its length";
  if (good > journal.size() || (good > 0 && journal[good - 1] != '\n')) {
    return "the trusted lines end within a line";
  }
  const std::string_view trusted = journal.substr(0, good);
  for (std::size_t at = 0; at < trusted.size(); at = LineEnd(trusted, at)) {
    const std::size_t end = LineEnd(trusted, at);
    if (!PayloadOf(trusted.substr(at, end - at - 1))) return "a line trusted that is not checked";
  }
  if (Described(ReadJournal(trusted)) != Described(contents)) {
    return "the trusted lines alone read otherwise";
  }
  if (contents.open_batches.size() > 2) return "more than two open batches";
  for (const JournalBatch& batch : contents.open_batches) {
    if (auto problem = CheckBatch(trusted, batch); !problem.empty()) return problem;
  }
  if (contents.open_extend) {
    const std::string line = ExtendBeginsLine(*contents.open_extend);
    const JournalContents again = ReadJournal(line);
    if (!again.open_extend || ExtendBeginsLine(*again.open_extend) != line) {
      return "an extend line does not read back as written";
    }
  }
  if (contents.open_append) return CheckAppend(*contents.open_append);
  return "";
}

std::string CheckPlantedJournalRun(ConfinedStation& station, std::string_view journal) {
  LayStation(station);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  station.WriteFile(kJournal, journal);
  const std::set<std::string> whole = PlantCopies(station, ReadJournal(journal));
  const std::set<std::string> planted = Entries(station);
  WriteWatch watch(station);
  const int status = station.Run(watch, "");
  // 255: a journal refused before the error trap is armed.
  if (status != 0 && status != 1 && status != 255) return "exit status " + std::to_string(status);
  for (const auto& path : station.Files().OutsideWrites()) return "wrote outside: " + path;
  for (const auto& path : watch.foreign) return "wrote " + path + ", which no run writes";
  for (const auto& path : whole) {
    if (watch.removed.count(path) != 0) return "a copy of a whole batch removed: " + path;
  }
  if (station.ReadFile("HALDREN.CFG") != kSetupFile) return "the setup file changed";
  if (station.Exists("VORTANE.MSG") ? station.ReadFile("VORTANE.MSG") != kTwoMessages
                                    : status != 0) {
    return "the capture file changed";
  }
  if (status == 0 && station.Exists(kJournal)) return "the journal kept after a normal end";
  for (const std::string& path : Entries(station)) {
    if (planted.count(path) == 0 && !IsStationFile(path)) return "left behind: " + path;
  }
  return "";
}

}  // namespace vortane::fuzzing
