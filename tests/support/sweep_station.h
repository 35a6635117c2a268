#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fault_injecting_host_files.h"
#include "platform/posix_host_files.h"
#include "support/whole_run.h"

namespace vortane::testing {

// The run that the fault and crash sweeps take apart, call by call: area SALE
// (limit 199) with the report option, four messages and one that lacks its
// To line. The counter stands at 198, so the first message, .199, goes into
// the full index file of hundred 1, which is rewritten; the numbers then wrap
// to .001, .003 and .004, which are appended to the index file of hundred 0.
// The report follows an earlier report, and ERROR.LOG holds an older entry.
inline constexpr const char* kSweepCommand = "/SALE /O X";
inline constexpr const char* kSweepCapture = "ZELTSALE.MSG";
inline constexpr const char* kSweepCounter = "LASTSALE";
inline constexpr const char* kSweepAppendedIndex = "BBS/SALE/SALE0.IDX";
inline constexpr const char* kSweepErrorLog = "ERROR.LOG";
inline constexpr const char* kSweepReport = "ZELTSALE.OUT";
inline constexpr const char* kSweepReject = "ZELTSALE.REJ";
inline constexpr const char* kSweepProgressRecord = ".vortane-journal-ZELTSALE.MSG";

// The Msgid lines a complete run files.
inline const std::vector<std::string>& SweepMsgids() {
  static const std::vector<std::string> msgids = {"Msgid   : 5001_QB1BBS", "Msgid   : 5002_QB1BBS",
                                                  "Msgid   : 5003_QB1BBS", "Msgid   : 5004_QB1BBS"};
  return msgids;
}

// The stations the sweeps take the run apart in: the representative one;
// one where the index line of .003, and so the appended report, are longer
// than a page, so that a kill can tear the one write of each; and one
// without ERROR.LOG and report, which the run's first opening of each makes.
enum class SweepVariant { kStandard, kLongIndexLine, kFirstOpenings };

inline const char* NameOf(SweepVariant variant) {
  switch (variant) {
    case SweepVariant::kStandard:
      return "standard";
    case SweepVariant::kLongIndexLine:
      return "long index line";
    case SweepVariant::kFirstOpenings:
      return "first openings";
  }
  return "?";
}

// The subject of .003, longer than a page in the long-index-line station.
inline std::string SweepTowerSubject(SweepVariant variant) {
  return variant == SweepVariant::kLongIndexLine ? "Tower sections, " + std::string(6000, 't')
                                                 : std::string("Tower sections");
}

inline std::vector<std::string> SweepIndexLineEnds(SweepVariant variant = SweepVariant::kStandard) {
  return {" < QB1AAA,  Rig for sale", " < QB1BBB,  Wanted: rotor",
          " < QB1CCC,  " + SweepTowerSubject(variant), " < QB1DDD,  Free coax"};
}

// Every line the counter file holds at some point of the run, the old one
// first: it is rewritten in every pass.
inline const std::set<std::string>& SweepCounterLines() {
  static const std::set<std::string> lines = {" 198\r\n", " 199\r\n", " 1\r\n",
                                              " 2\r\n",   " 3\r\n",   " 4\r\n"};
  return lines;
}

inline std::string SweepMessage(const std::string& sender, const std::string& msgid,
                                const std::string& subject, const std::vector<std::string>& body) {
  std::string text =
      CrLf({"From    : " + sender + " QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
            "Msgid   : " + msgid, "Subject : " + subject, "Path    : QB1BBS"});
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

inline std::string SweepCapture(SweepVariant variant = SweepVariant::kStandard) {
  const std::string tower_subject = variant == SweepVariant::kLongIndexLine
                                        ? "Tower sections, " + std::string(6000, 't')
                                        : std::string("Tower sections");
  // The first body is longer than one write buffer.
  std::vector<std::string> long_body;
  for (int line = 1; line <= 20; ++line) {
    long_body.push_back("Line " + std::to_string(line) + " of a long offer, 2m and 70cm gear");
  }
  return SweepMessage("QB1AAA", "5001_QB1BBS", "Rig for sale", long_body) +
         SweepMessage("QB1BBB", "5002_QB1BBS", "Wanted: rotor", {"Any condition.", "73"}) +
         CrLf({"From    : QB1BAD QB1BBS", "Date    : 14 Mar 94 12:05", "Msgid   : 5999_QB1BBS",
               "Subject : No To line", "Path    : QB1BBS", "lost"}) +
         SweepMessage("QB1CCC", "5003_QB1BBS", tower_subject, {"Three of them."}) +
         SweepMessage("QB1DDD", "5004_QB1BBS", "Free coax", {});
}

inline std::string SweepOldMessage(int number) {
  return CrLf({"To      : ALL", "From    : QB1OLD QB1BBS -- ( Reply to this station )",
               "Date    : 01 Jan 94 10:00 --  Filed by Grisel as SALE." +
                   std::string(number < 10 ? "00" : "") + std::to_string(number) + " on 01-01-1994",
               "Msgid   : 0" + std::to_string(number) + "_OLD", "Subject : Old sale", "", "gone"});
}

// The station before the run.
inline void PrepareSweepStation(const TempStation& station,
                                SweepVariant variant = SweepVariant::kStandard) {
  station.WriteFile(kSweepCapture, SweepCapture(variant));
  station.WriteFile(kSweepCounter, " 198\r\n");
  std::string full_index;
  for (int number = 100; number <= 199; ++number) {
    full_index +=
        "." + std::to_string(number) + " < QB1OLD,  Old sale " + std::to_string(number) + "\r\n";
  }
  station.WriteFile("BBS/SALE/SALE1.IDX", full_index);
  station.WriteFile(kSweepAppendedIndex,
                    CrLf({".001 < QB1OLD,  Old sale 1", ".002 < QB1OLD,  Old sale 2"}));
  station.WriteFile("BBS/SALE/SALE.001", SweepOldMessage(1));
  station.WriteFile("BBS/SALE/SALE.199", SweepOldMessage(199));
  if (variant == SweepVariant::kFirstOpenings) return;
  station.WriteFile(
      "ZELTSALE.OUT",
      CrLf({"SP QB1BBS $ < QB1BBS", "Vortane report >", "ZELTSALE 03-13-1994 /08:00:00",
            "Filed by Vortane .198 < QB1OLD,  Old sale 198", "", std::string(64, '-'), "/EX"}));
  station.WriteFile(kSweepErrorLog, CrLf({"*** Vortane *** Execution error # 62",
                                          "03-13-1994    07:00:00", "Input past end of file",
                                          "Last file opened LASTSALE", std::string(66, '-')}));
}

// Whether a file stands in both snapshots with the same bytes, or in neither.
inline bool SameFileIn(const std::map<std::string, std::string>& a,
                       const std::map<std::string, std::string>& b, const std::string& name) {
  const auto in_a = a.find(name);
  const auto in_b = b.find(name);
  if (in_a == a.end() || in_b == b.end()) return (in_a == a.end()) == (in_b == b.end());
  return in_a->second == in_b->second;
}

// Every file below the station, hidden ones included, by its path relative to
// the station.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const TempStation& station) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(station.Directory())) {
    if (!entry.is_regular_file()) continue;
    const std::string relative =
        std::filesystem::relative(entry.path(), station.Directory()).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[relative] = bytes.str();
  }
  return files;
}

// The descriptors open in this process, each with the file it refers to.
inline std::set<std::string> OpenDescriptors() {
  std::set<std::string> open;
  const std::filesystem::path listed = "/proc/self/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(listed, ignored)) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    // The listing's own descriptor.
    if (target.size() >= 3 && target.compare(target.size() - 3, 3, "/fd") == 0) continue;
    open.insert(entry.path().filename().string() + " " + target);
  }
  return open;
}

// A problem for each descriptor open now that was not open before.
inline std::vector<std::string> DescriptorsLeftOpen(const std::set<std::string>& before) {
  std::vector<std::string> problems;
  for (const auto& descriptor : OpenDescriptors()) {
    if (before.count(descriptor) == 0) problems.push_back("descriptor left open: " + descriptor);
  }
  return problems;
}

inline bool IsHiddenPath(const std::string& relative) {
  return relative.front() == '.' || relative.find("/.") != std::string::npos;
}

// Whether middle is start followed by whole lines that begin end's rest.
inline bool IsWholeLinesBetween(const std::string& start, const std::string& middle,
                                const std::string& end) {
  return middle.size() > start.size() && middle.size() >= 2 &&
         middle.compare(0, start.size(), start) == 0 &&
         end.compare(0, middle.size(), middle) == 0 &&
         middle.compare(middle.size() - 2, 2, "\r\n") == 0;
}

// What is wrong with the files after an interrupted run: each must be as it
// was before the run or as the clean run leaves it, with these allowances:
// - the counter file may hold any number the run passed through;
// - the index file that several messages append to may hold the old lines
//   and any whole first lines of the appended ones, and so may the reject
//   file, which the passes append to one after another;
// - ERROR.LOG is left to the caller, which knows whether an entry is due;
// - the capture file is unchanged, or gone when capture_may_be_gone;
// - hidden files only when hidden_allowed (a killed run cannot remove them).
inline std::vector<std::string> FileProblems(const Snapshot& before, const Snapshot& clean,
                                             const Snapshot& after, bool capture_may_be_gone,
                                             bool hidden_allowed) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  for (const auto* files : {&before, &clean, &after}) {
    for (const auto& [name, bytes] : *files) names.insert(name);
  }
  auto state_of = [](const Snapshot& files, const std::string& name) -> const std::string* {
    const auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  };
  for (const auto& name : names) {
    const std::string* old_bytes = state_of(before, name);
    const std::string* new_bytes = state_of(clean, name);
    const std::string* now = state_of(after, name);
    auto same = [](const std::string* a, const std::string* b) {
      return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
    };
    // A run that did not get to its end keeps its progress record.
    if (name == kSweepProgressRecord) continue;
    if (IsHiddenPath(name)) {
      if (now != nullptr && !hidden_allowed) problems.push_back(name + ": hidden file left");
      continue;
    }
    if (name == kSweepErrorLog) continue;
    if (name == kSweepCapture) {
      if (now == nullptr ? !capture_may_be_gone : !same(now, old_bytes)) {
        problems.push_back(name + (now == nullptr ? ": deleted too early" : ": changed"));
      }
      continue;
    }
    if (same(now, old_bytes) || same(now, new_bytes)) continue;
    if (name == kSweepCounter && now != nullptr && SweepCounterLines().count(*now) != 0) continue;
    if (name == kSweepAppendedIndex && old_bytes != nullptr && new_bytes != nullptr &&
        now != nullptr && IsWholeLinesBetween(*old_bytes, *now, *new_bytes)) {
      continue;
    }
    if (name == kSweepReject && new_bytes != nullptr && now != nullptr &&
        IsWholeLinesBetween(old_bytes == nullptr ? std::string() : *old_bytes, *now, *new_bytes)) {
      continue;
    }
    problems.push_back(name + (now == nullptr ? ": missing"
                                              : ": neither old nor new (" +
                                                    std::to_string(now->size()) + " bytes)"));
  }
  return problems;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// What keeps the files of the station from holding each message of the
// capture exactly once: in one message file, with one index line (in the
// index file of its number) and one line in the reports written.
inline std::vector<std::string> ExactlyOnceProblems(
    const Snapshot& files, SweepVariant variant = SweepVariant::kStandard) {
  const std::vector<std::string> ends = SweepIndexLineEnds(variant);
  std::vector<std::string> problems;
  auto lines_of = [&](const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? std::vector<std::string>() : LinesOf(found->second);
  };
  std::vector<std::string> index_lines = lines_of("BBS/SALE/SALE0.IDX");
  for (auto& line : lines_of("BBS/SALE/SALE1.IDX")) index_lines.push_back(line);
  const std::vector<std::string> report_lines = lines_of(kSweepReport);
  for (std::size_t message = 0; message < SweepMsgids().size(); ++message) {
    const std::string& msgid = SweepMsgids()[message];
    std::vector<std::string> extensions;
    for (const auto& [name, bytes] : files) {
      if (name.rfind("BBS/SALE/SALE.", 0) != 0 || name.size() != 17) continue;
      if (bytes.find("\r\n" + msgid + "\r\n") != std::string::npos)
        extensions.push_back(name.substr(13));
    }
    if (extensions.size() != 1) {
      problems.push_back(msgid + " in " + std::to_string(extensions.size()) + " message files");
      continue;
    }
    // Lines of this message: the one expected, and any other with its sender
    // and subject.
    const std::string index_line = extensions.front() + ends[message];
    auto count = [&](const std::vector<std::string>& lines, const std::string& expected) {
      std::size_t exact = 0;
      std::size_t other = 0;
      for (const auto& line : lines) {
        if (line.find(ends[message]) == std::string::npos) continue;
        ++(line == expected ? exact : other);
      }
      return std::to_string(exact) +
             (other == 0 ? "" : " and " + std::to_string(other) + " others");
    };
    const std::string indexed = count(index_lines, index_line);
    if (indexed != "1") problems.push_back(index_line + ": index lines " + indexed);
    const std::string reported = count(report_lines, "Filed by Vortane " + index_line);
    if (reported != "1") problems.push_back(index_line + ": report lines " + reported);
  }
  return problems;
}

// Does body in a child; whether SIGKILL (or the signal given) ended the
// child before body's end. The child makes no test assertions and leaves by
// _exit, so nothing of the parent's test run is done twice.
template <typename Body>
bool KilledInChild(Body body, int signal_number = SIGKILL) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// The host of the sweeps: the station's real file system, except that a
// flush of the whole file system is taken as done. No sweep cuts the power,
// and a real flush in each of a thousand runs would wait on every other
// writer of the disk.
class UnflushedHostFiles : public PosixHostFiles {
 public:
  explicit UnflushedHostFiles(const TempStation& station) : PosixHostFiles(station.Directory()) {}
  int SyncFileSystem(int fd) override { return fd >= 0 ? 0 : -EBADF; }
};

// One host call of a run, as a recording host saw it.
struct RecordedCall {
  HostCall kind;
  std::string path;  // for a call on a descriptor, the path it was opened with
  std::string other_path;
  int flags = 0;  // of the Open that made the descriptor
};

// Passes every call on and keeps a record of it; numbered like the
// fault-injecting host, from 1.
class RecordingHostFiles : public HostFiles {
 public:
  explicit RecordingHostFiles(HostFiles& inner) : inner_(inner) {}

  const std::vector<RecordedCall>& Calls() const { return calls_; }

  int Open(const std::string& path, int flags, int mode) override {
    calls_.push_back({HostCall::kOpen, path, {}, flags});
    const int fd = inner_.Open(path, flags, mode);
    if (fd >= 0) descriptors_[fd] = {path, flags};
    return fd;
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    OnDescriptor(HostCall::kRead, fd);
    return inner_.Read(fd, buffer, count);
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    OnDescriptor(HostCall::kWrite, fd);
    return inner_.Write(fd, buffer, count);
  }
  long Seek(int fd, long offset, int whence) override {
    OnDescriptor(HostCall::kSeek, fd);
    return inner_.Seek(fd, offset, whence);
  }
  int Truncate(int fd, long length) override {
    OnDescriptor(HostCall::kTruncate, fd);
    return inner_.Truncate(fd, length);
  }
  int Close(int fd) override {
    OnDescriptor(HostCall::kClose, fd);
    descriptors_.erase(fd);
    return inner_.Close(fd);
  }
  int Fsync(int fd) override {
    OnDescriptor(HostCall::kFsync, fd);
    return inner_.Fsync(fd);
  }
  int SyncFileSystem(int fd) override {
    OnDescriptor(HostCall::kSyncFileSystem, fd);
    return inner_.SyncFileSystem(fd);
  }
  int Rename(const std::string& from, const std::string& to) override {
    calls_.push_back({HostCall::kRename, from, to, 0});
    return inner_.Rename(from, to);
  }
  int Unlink(const std::string& path) override {
    calls_.push_back({HostCall::kUnlink, path, {}, 0});
    return inner_.Unlink(path);
  }
  int Stat(const std::string& path, HostStat* stat) override {
    calls_.push_back({HostCall::kStat, path, {}, 0});
    return inner_.Stat(path, stat);
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    calls_.push_back({HostCall::kListDirectory, path, {}, 0});
    return inner_.ListDirectory(path, names);
  }
  int WorkingDirectory(std::string* path) override {
    calls_.push_back({HostCall::kWorkingDirectory, {}, {}, 0});
    return inner_.WorkingDirectory(path);
  }
  int StatOpen(int fd, HostStat* stat) override {
    OnDescriptor(HostCall::kStatOpen, fd);
    return inner_.StatOpen(fd, stat);
  }

 private:
  struct Descriptor {
    std::string path;
    int flags = 0;
  };
  void OnDescriptor(HostCall kind, int fd) {
    const Descriptor& descriptor = descriptors_[fd];
    calls_.push_back({kind, descriptor.path, {}, descriptor.flags});
  }

  HostFiles& inner_;
  std::vector<RecordedCall> calls_;
  std::map<int, Descriptor> descriptors_;
};

// The representative run done once without faults: its calls, and the files
// before and after it.
struct CleanSweepRun {
  std::string directory;  // of the station it ran in, ends in "/"
  std::vector<RecordedCall> calls;
  Snapshot before;
  Snapshot after;
  long capture_deletion = 0;  // number of the call that deletes the capture file
  int status = -1;
  SweepVariant variant = SweepVariant::kStandard;
};

// How the station stands before the swept run: as prepared, or after a
// first run that failed, while filing (at the index file of hundred 0, so
// that a message is left half filed) or at the report, so that the swept run
// takes up what that run left.
enum class SweepStart { kFresh, kAfterFailedFiling, kAfterFailedReport };

inline const char* SweepStartName(SweepStart start) {
  switch (start) {
    case SweepStart::kFresh:
      return "fresh";
    case SweepStart::kAfterFailedFiling:
      return "after a run failed while filing";
    case SweepStart::kAfterFailedReport:
      return "after a run failed at its report";
  }
  return "?";
}

// Where the sweeps take the run apart: each sweep station fresh, and the
// representative one after a failed run of each kind.
struct SweepStartingPoint {
  SweepStart start;
  SweepVariant variant;
  std::string Name() const { return std::string(SweepStartName(start)) + ", " + NameOf(variant); }
};
inline constexpr SweepStartingPoint kSweepStartingPoints[] = {
    {SweepStart::kFresh, SweepVariant::kStandard},
    {SweepStart::kFresh, SweepVariant::kLongIndexLine},
    {SweepStart::kFresh, SweepVariant::kFirstOpenings},
    {SweepStart::kAfterFailedFiling, SweepVariant::kStandard},
    {SweepStart::kAfterFailedReport, SweepVariant::kStandard}};

inline void PrepareSweepStart(WholeRun& station, SweepStart start,
                              SweepVariant variant = SweepVariant::kStandard) {
  PrepareSweepStation(station, variant);
  if (start == SweepStart::kFresh) return;
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailEveryOn(HostCall::kOpen,
                     start == SweepStart::kAfterFailedFiling ? "SALE0.IDX" : kSweepReport, EACCES);
  station.Run(faults, kSweepCommand);
}

inline CleanSweepRun RunCleanSweep(WholeRun& station, SweepStart start = SweepStart::kFresh,
                                   SweepVariant variant = SweepVariant::kStandard) {
  CleanSweepRun clean;
  clean.variant = variant;
  PrepareSweepStart(station, start, variant);
  clean.directory = station.Directory() + "/";
  clean.before = TakeSnapshot(station);
  UnflushedHostFiles host(station);
  RecordingHostFiles recording(host);
  clean.status = station.Run(recording, kSweepCommand);
  clean.calls = recording.Calls();
  clean.after = TakeSnapshot(station);
  for (std::size_t n = 0; n < clean.calls.size(); ++n) {
    if (clean.calls[n].kind == HostCall::kUnlink &&
        clean.calls[n].path == clean.directory + kSweepCapture) {
      clean.capture_deletion = static_cast<long>(n) + 1;
    }
  }
  return clean;
}

// The clean run that follows a failed or killed one, its files in next: it
// must end normally with each message filed exactly once, the capture file
// gone and no descriptor left open.
inline std::vector<std::string> NextRunProblems(WholeRun& station, HostFiles& host,
                                                SweepVariant variant, Snapshot& next) {
  const std::set<std::string> descriptors = OpenDescriptors();
  const int status = station.Run(host, kSweepCommand);
  next = TakeSnapshot(station);
  std::vector<std::string> found = DescriptorsLeftOpen(descriptors);
  if (status != 0) found.push_back("next run exit " + std::to_string(status));
  for (auto& problem : ExactlyOnceProblems(next, variant)) found.push_back(problem);
  if (next.count(kSweepCapture) != 0) found.push_back("capture left by the next run");
  return found;
}

// What is wrong with the files the clean run leaves after an interrupted
// one, beyond each message filed exactly once: a hidden file (the progress
// record too), an appended file that ends in a torn line or holds NUL bytes,
// a message file that is neither an old one nor one filed from the capture.
inline std::vector<std::string> LeftoverProblems(const Snapshot& before, const Snapshot& next) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : next) {
    if (IsHiddenPath(name)) found.push_back(name + " left by the next run");
  }
  for (const char* appended : {kSweepAppendedIndex, kSweepReport, kSweepErrorLog}) {
    const auto file = next.find(appended);
    if (file == next.end()) continue;
    const std::string& bytes = file->second;
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
      found.push_back(std::string(appended) + " ends in a torn line");
    }
    if (bytes.find(std::string(1, '\0')) != std::string::npos) {
      found.push_back(std::string(appended) + " holds NUL bytes");
    }
  }
  for (const auto& [name, bytes] : next) {
    if (name.rfind("BBS/SALE/SALE.", 0) != 0 || name.size() != 17) continue;
    const auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    bool from_capture = false;
    for (const auto& msgid : SweepMsgids()) {
      from_capture = from_capture || bytes.find("\r\n" + msgid + "\r\n") != std::string::npos;
    }
    if (!from_capture) found.push_back(name + " is no filed message");
  }
  return found;
}

// The clean run that follows a killed run or a power cut: what NextRunProblems
// and LeftoverProblems find.
inline std::vector<std::string> RecoveryProblems(WholeRun& station, const CleanSweepRun& clean) {
  UnflushedHostFiles host(station);
  Snapshot next;
  std::vector<std::string> found = NextRunProblems(station, host, clean.variant, next);
  for (auto& problem : LeftoverProblems(clean.before, next)) found.push_back(problem);
  return found;
}

}  // namespace vortane::testing
