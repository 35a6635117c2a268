/*
 * Predicts whether a run in the current directory would work, and gathers the answer as lines of
 * text with a count of findings. CheckStation builds one Checker, whose Run tests the station
 * directory and journal names, reads the setup file, splits it into area entries and checks one
 * area or all of them. Each step adds to the shared check_, and later steps compare its count to
 * decide whether going on makes sense. An area that passes the file checks is then forecast
 * through a run that writes nothing, as long as the count is still zero. The last two functions
 * decide and word the refusal of a user who should not run in the station.
 */
#include "run/station_check.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "failure/message_table.h"
#include "filing/numbering.h"
#include "platform/process_identity.h"
#include "run/command_line.h"
#include "run/journal_names_check.h"
#include "run/run_forecast.h"
#include "run/setup_file.h"
#include "textio/host_names.h"
#include "textio/station_files.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// The setup file and the counter files are read on this one channel, so a reader that fails must
// give it up before the next one opens it.
constexpr int kCheckChannel = 1;

// The words a run would end with: the failure's screen line.
std::string FailureWords(ErrorCode code) {
  return "Execution Error #" + PrintedNumber(CodeNumber(code)) + " " + MessageForCode(code, "");
}

// One pair of area lines, taken apart. The two flags start true and are cleared where a run would
// stop on the line, so CheckAreaLine must pass before directory and limit_line are used.
struct AreaEntry {
  std::string area;
  std::string key;  // how a run matches the line to its area word
  // As written in the setup file; empty stands for the current directory and is shown as ".".
  std::string directory;
  std::string limit_line;
  bool has_space = true;
  bool has_limit_line = true;
};

// Good for one Run: the result is moved out of check_ at its end, so a second call would start
// from a moved-from value.
class Checker {
 public:
  // host_ is kept as a reference, so the HostFiles object must outlive the checker.
  explicit Checker(HostFiles& files) : host_(files), files_(files), names_(files) {}

  StationCheck Run(std::string_view command_line);

 private:
  void Find(const std::string& file, const std::string& words, const std::string& remedy) {
    check_.AddFinding(file, words, remedy);
  }
  // For failures that have an error number; Find is called directly where a run would use words of
  // its own, such as a missing area.
  void FindFailure(const std::string& file, ErrorCode code, const std::string& remedy) {
    Find(file, FailureWords(code), remedy);
  }
  // A file or directory the run may not write: a read-only file system
  // (remounted, or a service's sandbox) fails as 70, anything else as 75.
  void FindNoWrite(const std::string& file, const std::string& path, bool directory);
  // The host path of a station name, or nullopt (with the failure found)
  // when it cannot be formed; *exists tells whether the file is there.
  std::optional<std::string> HostPathOf(const std::string& name, bool* exists, HostStat* stat,
                                        const std::string& shown = "");
  // Appends the file's lines to *lines; false means the finding is already made and the caller
  // only has to stop.
  bool ReadSetup(std::vector<std::string>* lines);
  std::vector<AreaEntry> AreaEntries(const std::vector<std::string>& lines, size_t first);
  void CheckArea(const AreaEntry& entry, const std::string& command_line);
  // Runs the run through a host that writes nothing and says what it would
  // do; false (with the finding) when it would fail.
  bool ForecastArea(const std::string& area, const std::string& command_line,
                    const std::string& directory, const std::string& message_directory,
                    const std::string& capture, const std::string& reject, float* next);
  // False (with the finding) when a run could not read the area's line.
  bool CheckAreaLine(const AreaEntry& entry);
  // The host path of the area's first index file, its directory checked.
  std::optional<std::string> CheckMessageDirectory(const AreaEntry& entry);
  // The number a run would give out next by the counter file, 1 when it is
  // not there or cannot be read.
  float NextNumberOf(const std::string& counter, int limit);
  // Returns the end of the area's "ready" line; a missing capture is told there and is not a
  // finding.
  std::string CheckCapture(const std::string& capture);
  void CheckStationDirectory();
  // The call and four lines for other programs, each the next non-empty one.
  bool ReadHeader(const std::vector<std::string>& lines, size_t* next, std::string* call);
  void CheckEveryArea(const std::vector<AreaEntry>& entries);
  void CheckNamedArea(const std::vector<AreaEntry>& entries, const std::string& area,
                      std::string_view command_line);
  // An existing file the run writes: not read-only, this user's to write,
  // and not a link when the run adds to it.
  bool CheckWritable(const std::string& name, bool appended);

  HostFiles& host_;
  TextFiles files_;
  HostNames names_;
  // The count in here also steers the check: CheckArea compares it before and after its steps, so
  // a helper's false result may be ignored once its finding is added.
  StationCheck check_;
};

// When shown is given and is not ".", name must begin with it, since the file part is cut off by
// its length. *stat is to be used only when *exists is true.
std::optional<std::string> Checker::HostPathOf(const std::string& name, bool* exists,
                                               HostStat* stat, const std::string& shown) {
  *exists = false;
  const std::string& shown_name = shown.empty() ? name : shown;
  StandardName standard;
  try {
    // A name can fail in two ways, by a returned host error or by a thrown Failure for its form;
    // both end as a finding and nullopt.
    if (const HostError error = names_.Standardize(name, &standard)) {
      FindFailure(name, OpenFailureCode(error, OpenMode::kRead).code, "see vortane(1)");
      return std::nullopt;
    }
  } catch (const Failure& failure) {
    std::string remedy = "use 8.3 names and at most 128 characters in HALDREN.CFG";
    if (failure.code() == kDeviceUnavailable) {
      remedy = "name a directory on C:, or map the drive with --drive X=DIR";
    } else if (!shown.empty() && shown != "." && shown.back() != '\\') {
      // The directory is the front of the file names: without its backslash
      // its last part joins them, and the run writes a message file there
      // before an index name fails.
      const std::string file = name.substr(shown.size());
      // For example, directory C:\MSG and file X.Y join to C:\MSGX.Y; cutting the length of C:\MSG
      // off the front gives X.Y back for the remedy.
      remedy = "end the message directory with a backslash (" + shown +
               "\\): without it a run names its files " + shown + file + " and the like";
    }
    FindFailure(shown_name, failure.code(), remedy);
    return std::nullopt;
  }
  std::string directory;
  if (const HostError error = names_.ResolveDirectory(standard, &directory)) {
    if (IsDirectoryMissing(error)) {
      FindFailure(shown_name, kPathNotFound,
                  "create the directory: mkdir -p '" + standard.host_directory + "'");
    } else {
      FindFailure(shown_name, OpenFailureCode(error, OpenMode::kWrite).code,
                  "give the station's user access to " + standard.host_directory);
    }
    return std::nullopt;
  }
  std::string host_name;
  // A zero result means the entry was found, and the host's own spelling of it is used. Otherwise
  // the path is the one the name would have there, so callers can still take the directory from
  // it.
  if (!names_.FindEntry(directory, standard.bare_name, EntryKind::kAny, &host_name, stat)) {
    *exists = true;
    return directory + host_name;
  }
  return directory + standard.bare_name;
}

void Checker::FindNoWrite(const std::string& file, const std::string& path, bool directory) {
  // Asked first, because on a read-only file system a chmod or chown would not help, and the run
  // fails with another number there.
  if (OnReadOnlyFileSystem(path)) {
    FindFailure(file, kPermissionDenied,
                "the file system of " + path +
                    " is read-only: remount it read-write, or under systemd list it in "
                    "ReadWritePaths=");
  } else if (directory) {
    FindFailure(file, kPathFileAccessError,
                "the station's user may not write in " + path + ": chown or chmod u+w it");
  } else {
    // Root's own runs are refused in another user's station: the file
    // goes to the station's user.
    const long owner = OwnerOf(path);
    // With owner 0 the remedy leaves out "or run as", so that nobody is told to run the station as
    // root.
    FindFailure(file, kPathFileAccessError,
                "it belongs to " + UserNameOf(owner) + ": chown it to the station's user" +
                    (owner == 0 ? std::string() : ", or run as " + UserNameOf(owner)));
  }
}

bool Checker::CheckWritable(const std::string& name, bool appended) {
  bool exists = false;
  HostStat stat;
  const std::optional<std::string> path = HostPathOf(name, &exists, &stat);
  if (!path) return false;
  // A file that is not there yet is no obstacle here; whether it can be created depends on its
  // directory, which is checked elsewhere.
  if (!exists) return true;
  if (!stat.is_regular) {
    FindFailure(name, kPathFileAccessError, "it is not an ordinary file: move it away");
  } else if (appended && IsSymbolicLink(*path)) {
    FindFailure(name, kPathFileAccessError,
                "a run does not add to a symbolic link: put the file itself in its place");
  } else if (!stat.owner_writable) {
    // The file's own mode is looked at apart from MayWrite, so a read-only file gets the chmod
    // remedy and not the one about its owner.
    FindFailure(name, kPathFileAccessError, "it is read-only: chmod u+w '" + *path + "'");
  } else if (!MayWrite(*path)) {
    FindNoWrite(name, *path, false);
  } else {
    return true;
  }
  return false;
}

bool Checker::ReadSetup(std::vector<std::string>* lines) {
  // Tested before opening, so that a missing file is reported in the words of a run and not as a
  // numbered open failure.
  if (!files_.Names().FileExists(kSetupFileName, kSetupFileName)) {
    Find(kSetupFileName,
         "*** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ?",
         "create it (SETUP FILE in vortane(1)), or name the station directory with -C DIR");
    return false;
  }
  try {
    files_.OpenText(kSetupFileName, kCheckChannel, OpenMode::kRead);
    while (!files_.AtEndOfData(kCheckChannel)) lines->push_back(files_.ReadLine(kCheckChannel));
    files_.CloseAll();
  } catch (const Failure& failure) {
    // The file may still be open on the channel when a read fails, and the counter files are read
    // on the same channel later.
    files_.AbandonAll();
    FindFailure(kSetupFileName, failure.code(),
                failure.code() == kIllegalFunctionCall
                    ? "a line is longer than 32,767 bytes: are its lines ended by LF alone? "
                      "convert it: unix2dos HALDREN.CFG"
                    : "make the station's user able to read it");
    return false;
  }
  // A line feed left inside a line shows that the reader did not take it as a line end. A short
  // LF-only file is caught here; a long one may already have failed above as a line over 32,767
  // bytes.
  for (const std::string& line : *lines) {
    if (line.find('\n') != std::string::npos) {
      FindFailure(kSetupFileName, kInputPastEndOfFile,
                  "its lines end in LF alone: convert it: unix2dos HALDREN.CFG");
      return false;
    }
  }
  return true;
}

// The areas are the non-empty lines taken two by two; each is then read as a
// run of it reads it, so that its directory and limit are the run's.
std::vector<AreaEntry> Checker::AreaEntries(const std::vector<std::string>& lines, size_t first) {
  // Only the lines after the header may be passed on, or AreaSetupOf could take a header line for
  // an area.
  const std::vector<std::string> area_lines(lines.begin() + static_cast<long>(first), lines.end());
  std::vector<AreaEntry> entries;
  for (size_t i = 0; i < area_lines.size(); ++i) {
    const std::string& line = area_lines[i];
    // Blank lines are skipped only where an area line is due; the line below an area line is taken
    // as its limit line even when blank.
    if (TrimLeft(TrimRight(line)).empty()) continue;
    AreaEntry entry;
    const std::size_t space = line.find(' ');
    // At most four characters, or fewer up to the first space: "AB C:\X" gives AB, and a line
    // without a space gives its first four characters, since npos is larger than 4.
    entry.area = TrimRight(line.substr(0, std::min<std::size_t>(space, 4)));
    entry.key = AreaKey(line);
    try {
      // All area lines are passed, not just this pair, because a run collects from each line with
      // the same key; two entries with one key therefore get the same directory and limit.
      const AreaSetup area = AreaSetupOf(area_lines, entry.key);
      entry.directory = area.message_directory;
      entry.limit_line = area.limit_line;
    } catch (const Failure& failure) {
      // The two codes tell which part is missing, 5 the space and 62 the limit line; the entry is
      // kept so that CheckAreaLine can report it if this area is checked.
      entry.has_space = failure.code() != kIllegalFunctionCall;
      entry.has_limit_line = failure.code() != kInputPastEndOfFile;
    }
    // Steps over the limit line, and the loop then moves to the next pair. With three area lines
    // the second entry starts at index 2, i becomes 3, the size, and the limit line is known to be
    // missing.
    if (++i == area_lines.size()) entry.has_limit_line = false;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool Checker::CheckAreaLine(const AreaEntry& entry) {
  const std::string& area = entry.area;
  // Asked before the limit line, because without the space the rest of the line could not be read.
  if (!entry.has_space) {
    FindFailure(
        kSetupFileName, kIllegalFunctionCall,
        "the line of area " + area + " needs a space between the area name and the directory");
    return false;
  }
  if (!entry.has_limit_line) {
    FindFailure(kSetupFileName, kInputPastEndOfFile,
                "the line of area " + area + " is the last line: add its message limit below it");
    return false;
  }
  // The finding names the area in upper case, as a run would: a line for "Sale" is reported as
  // area SALE not found.
  if (area != UpperCase(area)) {
    Find(kSetupFileName,
         "*** Vortane ERROR *** Can't find area " + UpperCase(area) +
             ", have you edited HALDREN.CFG ?",
         "write the area name " + area + " in upper case");
    return false;
  }
  return true;
}

std::optional<std::string> Checker::CheckMessageDirectory(const AreaEntry& entry) {
  // Message and index files lie in the message directory.
  bool exists = false;
  HostStat stat;
  const std::string index_name = entry.directory + IndexFileName(entry.area, '0');
  // The first index file stands for the whole directory: if its path cannot be formed, the other
  // names would fail the same way, so one finding is enough.
  std::optional<std::string> index_path =
      HostPathOf(index_name, &exists, &stat, entry.directory.empty() ? "." : entry.directory);
  if (!index_path) return index_path;
  // Cut after the last slash, so the directory keeps its slash.
  const std::string directory = index_path->substr(0, index_path->rfind('/') + 1);
  if (!MayWrite(directory))
    FindNoWrite(entry.directory.empty() ? "." : entry.directory, directory, true);
  // The index is split over ten files, one for each digit. Runs add to them, so a symbolic link is
  // refused; the results are ignored because the findings are counted.
  for (char hundred = '0'; hundred <= '9'; ++hundred) {
    CheckWritable(entry.directory + IndexFileName(entry.area, hundred), true);
  }
  return index_path;
}

float Checker::NextNumberOf(const std::string& counter, int limit) {
  // Two cases share the answer 1: a counter that cannot be written, whose finding CheckWritable
  // has just made, and one that does not exist yet, which is no finding.
  if (!CheckWritable(counter, false) || !files_.Names().FileExists(counter, counter)) return 1;
  try {
    const std::string first_line = ReadCounterLine(files_, counter, kCheckChannel);
    const float next = NumberAfterCounter(first_line, limit);
    // A counter that holds no number reads as 0: numbering starts again at 1.
    const std::string number = TrimLeft(first_line);
    // A digit, sign or point at the front counts as a number: " 0" passes, "abc" and an empty line
    // do not.
    if (number.empty() || ((number[0] < '0' || number[0] > '9') && number[0] != '-' &&
                           number[0] != '+' && number[0] != '.')) {
      // Added as a plain line without raising the count, since a run would still go on, only with
      // its numbering restarted.
      check_.lines.push_back(counter + ": holds no number (" + first_line +
                             "), so a run counts from 0 and files .001 next -- put the last "
                             "number given out into it: printf ' 0\\r\\n' >" +
                             counter);
    }
    return next;
  } catch (const Failure& failure) {
    files_.AbandonAll();
    FindFailure(counter, failure.code(),
                "put the last number given out (or 0) into it: printf ' 0\\r\\n' >" + counter);
  }
  return 1;
}

std::string Checker::CheckCapture(const std::string& capture) {
  if (!files_.Names().FileExists(capture, capture)) {
    return "no " + capture + ", a run would end at once";
  }
  bool exists = false;
  HostStat stat;
  const std::optional<std::string> path = HostPathOf(capture, &exists, &stat);
  // Reading comes first because a run that cannot read the capture never gets as far as deleting
  // it.
  if (path && !MayRead(*path)) {
    FindFailure(capture, kPathFileAccessError, "give the station's user read permission on it");
  } else if (path && !stat.owner_writable) {
    FindFailure(capture, kPathFileAccessError,
                "it is read-only and a run could not delete it: chmod u+w '" + *path + "'");
  }
  return capture + " of " + std::to_string(stat.size) + " bytes to file";
}

void Checker::CheckArea(const AreaEntry& entry, const std::string& command_line) {
  const std::size_t findings_before = check_.findings;
  const std::string& area = entry.area;
  if (!CheckAreaLine(entry)) return;
  // The names of a run with this command line.
  const std::string word =
      !command_line.empty() && AreaWordOf(command_line).empty() ? std::string() : area;
  // With the command line "//" word is empty, so capture, report and reject file take the names of
  // a run without an area word, while counter, index and message files keep the area's own name.
  const std::string capture = CaptureFileName(word);
  const std::string report = ReportFileName(word);
  const std::optional<std::string> index_path = CheckMessageDirectory(entry);
  const int limit = MessageLimitOf(entry.limit_line);
  float next = NextNumberOf(CounterFileName(area), limit);
  const std::string next_file = MessageFileName(entry.directory, area, NumberExtension(next));
  // Skipped when the directory already failed, which would only give the same finding again for
  // this file.
  if (index_path) CheckWritable(next_file, false);
  CheckWritable(kErrorLogName, true);
  CheckWritable(report, true);
  const std::string capture_note = CheckCapture(capture);
  // Compares with the count at the start of this area, so findings of an earlier area do not keep
  // this one from being called ready; they only prevent its forecast below.
  if (check_.findings != static_cast<int>(findings_before)) return;
  const std::size_t ready_at = check_.lines.size();
  // The forecast is of a station where nothing else was found: a run would
  // meet what was found first.
  if (index_path && check_.findings == 0 && files_.Names().FileExists(capture, capture) &&
      !ForecastArea(area, command_line, index_path->substr(0, index_path->rfind('/') + 1),
                    entry.directory, capture, RejectFileName(word), &next)) {
    return;
  }
  // Put in at the remembered place, ahead of the lines the forecast added. It is built only now
  // because the forecast may have changed next.
  check_.lines.insert(check_.lines.begin() + static_cast<long>(ready_at),
                      "area " + area + ": ready: " +
                          (entry.directory.empty() ? std::string(".") : entry.directory) +
                          ", numbers 1 to " + std::to_string(limit) + ", next " +
                          NumberExtension(next) + "; " + capture_note);
}

namespace {

// ".001 to .003", ".998 to .999, .001 to .002" for numbers that wrap.
std::string NumbersText(const std::vector<long>& numbers) {
  std::string text;
  // Each pass takes one unbroken stretch: for 998, 999, 1, 2 the first ends at 999, as 1 is not
  // 1000, and the second runs from 1 to 2. A stretch of one number is shown without "to".
  for (std::size_t first = 0; first < numbers.size();) {
    std::size_t last = first;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += NumberExtension(static_cast<float>(numbers[first]));
    if (last > first) text += " to " + NumberExtension(static_cast<float>(numbers[last]));
    first = last + 1;
  }
  return text;
}

// "replace 2 message files there now: SALE.001, SALE.002".
std::string ReplacedText(const RunForecast& forecast) {
  const std::vector<std::string>& replaced = forecast.replaced;
  std::string names;
  // At most eight names are listed; with ten files the text ends in "and 2 more", while the count
  // in front still says 10.
  for (std::size_t i = 0; i < replaced.size() && i < 8; ++i) {
    names += (i == 0 ? "" : ", ") + replaced[i];
  }
  if (replaced.size() > 8) names += " and " + std::to_string(replaced.size() - 8) + " more";
  return "replace " + std::to_string(replaced.size()) + " message " +
         (replaced.size() == 1 ? "file" : "files") + " there now: " + names;
}

// "set aside 120 bytes in ZELTSALE.REJ: no Subject line".
std::string SetAsideText(const RunForecast& forecast, const std::string& reject) {
  std::string reasons;
  for (const std::string& reason : forecast.set_aside_reasons) {
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  return "set aside " + std::to_string(forecast.set_aside_bytes) + " bytes in " + reject +
         (reasons.empty() ? "" : ": " + reasons);
}

// What to do about the failure a run would end with, by its number.
std::string RemedyOf(const std::string& failure) {
  // The number is read back from the failure text, just after "# ": "# 70" gives 70. Text without
  // that mark gives 0 and so the general remedy.
  const std::size_t mark = failure.find("# ");
  const int code = mark == std::string::npos ? 0 : std::atoi(failure.c_str() + mark + 2);
  switch (code) {
    case 5:
      return "a line is longer than 32,767 bytes: mend the named file";
    case 6:
      return "put the last number given out (or 0) into the counter file";
    case 57:
      return "the disk reported an error: check the disk and the system log";
    case 61:
      return "free space on the file system";
    case 62:
      return "a file ended where a line was due: mend it (LF line ends: unix2dos it); a capture "
             "that ends within the header lines of its last message is still being written: "
             "wait, or remove the incomplete message";
    case 64:
      return "use 8.3 names and at most 128 characters in HALDREN.CFG, and end a message "
             "directory with a backslash";
    case 67:
      return "close other programs' files, or raise ulimit -n";
    case 70:
      return "remount the file system read-write (under systemd: ReadWritePaths=), or run "
             "again when no other program holds the file";
    case 75:
      return "give the station's user write permission on its files (chmod u+w, chown)";
    case 76:
      return "create the message directory (mkdir -p)";
    default:
      return "see vortane(1)";
  }
}

}  // namespace

// directory is the host path for the forecast, message_directory the spelling of the setup file
// for the remedy. *next is changed only when the forecast succeeds and files at least one message.
bool Checker::ForecastArea(const std::string& area, const std::string& command_line,
                           const std::string& directory, const std::string& message_directory,
                           const std::string& capture, const std::string& reject, float* next) {
  const RunForecast forecast = ForecastRun(host_, command_line, area, directory, reject);
  const std::string prefix = "area " + area + ": a run would ";
  if (forecast.status != 0) {
    std::string failure = TrimRight(forecast.failure);
    // A run can stop without a message; the finding then at least names the exit status.
    if (failure.empty()) failure = "end with exit status " + std::to_string(forecast.status);
    // Area lines are matched on their first four characters, padded.
    const std::string remedy =
        forecast.status == 2 ? "begin the area line with the area name padded to four characters "
                               "and a space (" +
                                   AreaKey(area) + " " + message_directory + ")"
                             : RemedyOf(failure);
    Find(capture, "a run would fail: " + failure, remedy);
    return false;
  }
  // The run's own numbering, which also finishes what an ended run left.
  if (!forecast.numbers.empty()) *next = static_cast<float>(forecast.numbers.front());
  const std::size_t count = forecast.numbers.size();
  check_.lines.push_back(prefix + "file " + std::to_string(count) +
                         (count == 1 ? " message" : " messages") +
                         (count == 0 ? std::string() : ": " + NumbersText(forecast.numbers)));
  if (!forecast.replaced.empty()) check_.lines.push_back(prefix + ReplacedText(forecast));
  if (forecast.set_aside_bytes != 0) {
    check_.lines.push_back(prefix + SetAsideText(forecast, reject));
  }
  return true;
}

void Checker::CheckStationDirectory() {
  std::string station;
  if (host_.WorkingDirectory(&station) == 0) {
    const long owner = OwnerOf(station);
    // The last argument is true so that only the rule for root is tested here; missing write
    // permission is reported below with its own remedy.
    if (RefusesStationUser(EffectiveUserId(), owner, true)) {
      Find(".",
           "a run as root in a station directory of " + UserNameOf(owner) +
               " refuses (exit status 77)",
           "run it as " + UserNameOf(owner) + ": sudo -u " + UserNameOf(owner) + " vortane ...");
    }
  }
  // An empty path, as when the working directory could not be had, is not tested.
  if (!station.empty() && !MayWrite(station)) FindNoWrite(".", station, true);
}

bool Checker::ReadHeader(const std::vector<std::string>& lines, size_t* next, std::string* call) {
  int header = 0;
  // Only lines without any character are passed over; one of spaces counts as a header line. For a
  // call, an empty line and four more lines, *next ends at 6, the first area line.
  for (; *next < lines.size() && header < 5; ++*next) {
    if (lines[*next].empty()) continue;
    if (header == 0) *call = TrimLeft(TrimRight(UpperCase(lines[*next])));
    ++header;
  }
  if (header == 5) return true;
  FindFailure(kSetupFileName, kInputPastEndOfFile,
              "it needs the station call and four more non-empty lines before the areas");
  return false;
}

void Checker::CheckEveryArea(const std::vector<AreaEntry>& entries) {
  if (entries.empty()) {
    Find(kSetupFileName, "no area entry", "add two lines per area (SETUP FILE in vortane(1))");
  }
  // Area DATA is the area of a run without an area word (VORTANE.MSG).
  for (const AreaEntry& entry : entries) {
    // This area is checked as a run without an area word and, if a capture named after it exists,
    // again as "/DATA", because the two runs read different captures. It can therefore appear
    // twice in the result.
    const bool unnamed = entry.area == kUnnamedArea;
    CheckArea(entry, unnamed ? "//" : "/" + entry.area);
    if (unnamed &&
        files_.Names().FileExists(CaptureFileName(kUnnamedArea), CaptureFileName(kUnnamedArea))) {
      CheckArea(entry, "/DATA");
    }
  }
}

void Checker::CheckNamedArea(const std::vector<AreaEntry>& entries, const std::string& area,
                             std::string_view command_line) {
  // The last entry whose first four characters are the area's, as a run reads them.
  const AreaEntry* found = nullptr;
  for (const AreaEntry& entry : entries) {
    // No break, so that the last matching entry wins.
    if (SameText(entry.key, AreaKey(area))) found = &entry;
  }
  if (found != nullptr) {
    CheckArea(*found, std::string(command_line));
    return;
  }
  std::string remedy = "add its two lines (SETUP FILE in vortane(1))";
  for (const AreaEntry& entry : entries) {
    if (UpperCase(entry.area) == area) remedy = "write the area name in upper case";
    // Must come after the test above, which is true here too, so that the padding remedy replaces
    // the one about upper case. The line "AB C:\X" starts with "AB C", which does not match "AB"
    // padded with two spaces.
    if (entry.area == area && area.size() < 4) {
      remedy =
          "a run matches an area line on its first four characters: pad the area name "
          "with spaces to four (" +
          AreaKey(area) + " " + entry.directory + ")";
    }
  }
  Find(kSetupFileName,
       "*** Vortane ERROR *** Can't find area " + area + ", have you edited HALDREN.CFG ?", remedy);
}

StationCheck Checker::Run(std::string_view command_line) {
  // These two steps need nothing from the setup file, so they come first and their findings are
  // kept even when reading it fails.
  CheckStationDirectory();
  CheckJournalNames(host_, check_);
  std::vector<std::string> lines;
  // check_ is a member, so without std::move the return would copy it.
  if (!ReadSetup(&lines)) return std::move(check_);
  size_t next = 0;
  std::string call;
  if (!ReadHeader(lines, &next, &call)) return std::move(check_);
  const std::vector<AreaEntry> entries = AreaEntries(lines, next);
  std::string area_names;
  for (const AreaEntry& entry : entries) area_names += " " + entry.area;
  check_.lines.push_back("HALDREN.CFG: station " + call + ", areas" +
                         (area_names.empty() ? std::string(" none") : area_names));
  const std::string named = AreaWordOf(command_line);
  // Only a blank command line means every area; one with text but no area word, such as "//",
  // checks the unnamed area alone.
  if (named.empty() && TrimLeft(std::string(command_line)).empty()) {
    CheckEveryArea(entries);
  } else {
    CheckNamedArea(entries, named.empty() ? std::string(kUnnamedArea) : named, command_line);
  }
  return std::move(check_);
}

}  // namespace

StationCheck CheckStation(HostFiles& files, std::string_view command_line) {
  Checker checker(files);
  StationCheck check;
  try {
    check = checker.Run(command_line);
  } catch (const Failure& failure) {
    // What the host refused where no step of the check looked for it: the
    // run would meet it too.
    const std::string file = failure.file().empty() ? kSetupFileName : failure.file();
    // A failure that names no file is put down to the setup file, so that the line still begins
    // with a file name.
    check.AddFinding(file, FailureWords(failure.code()), "see vortane(1)");
  }
  // Added after a normal end and after a caught failure alike, so the verdict is the last line in
  // both cases.
  check.lines.push_back(check.findings == 0 ? "vortane --check: a run would work"
                                            : "vortane --check: " + std::to_string(check.findings) +
                                                  (check.findings == 1 ? " finding" : " findings") +
                                                  ", a run would fail");
  return check;
}

// Root is refused in the station of user 1000 even when it may write there; user 1001 is refused
// there only when it may not write. The owner itself is never refused, and a negative owner
// refuses nobody.
bool RefusesStationUser(long effective_user, long station_owner, bool may_write_station) {
  return (effective_user == 0 && station_owner > 0) ||
         (!may_write_station && station_owner >= 0 && effective_user != station_owner);
}

std::string StationUserRefusal(long effective_user, long station_owner,
                               const std::string& owner_name, bool may_write_station,
                               const std::string& command) {
  if (!RefusesStationUser(effective_user, station_owner, may_write_station)) return std::string();
  const std::string run_instead =
      " Run it as " + owner_name + ": sudo -u " + owner_name + " " + command;
  // Root is refused only where the owner is above 0, so it always gets this text, and the one
  // below is left to other users.
  if (effective_user == 0 && station_owner > 0) {
    return "the station directory belongs to " + owner_name +
           "; a run as root would leave files that " + owner_name +
           " cannot replace, nothing done." + run_instead;
  }
  return "the station directory belongs to " + owner_name + " and user " +
         UserNameOf(effective_user) + " may not write in it; nothing done." + run_instead;
}

}  // namespace vortane
