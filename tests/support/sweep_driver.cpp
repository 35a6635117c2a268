#include "support/sweep_driver.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "support/sweep_checks.h"
#include "support/sweep_oracle.h"

namespace vortane::testing {
namespace {

// Runs in the default sample: the first and last few calls and every k-th,
// each ending from another call on, so that the endings together still meet
// every call; the fate that runs several times a call every third.
constexpr long kSampleEnds = 4;
constexpr long kSampleStride = 2;
constexpr long kSomeWritesStride = 3;
constexpr long kWrappedSampleFactor = 8;

// Every call of the sweep, or its sample; a halfway kill only at writes.
std::vector<long> SweptCalls(const CleanSweepRun& clean, const SweepEnding& ending, bool every_call,
                             long stride) {
  std::vector<long> calls;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    const HostCall kind = clean.calls[static_cast<std::size_t>(n - 1)].kind;
    if (ending.kind == EndingKind::kKillHalfway && kind != HostCall::kWrite &&
        kind != HostCall::kWriteAt) {
      continue;
    }
    calls.push_back(n);
  }
  if (every_call) return calls;
  std::vector<long> sample;
  const auto count = static_cast<long>(calls.size());
  const long offset =
      static_cast<long>(ending.kind) + ending.error + static_cast<long>(ending.fate);
  for (long at = 0; at < count; ++at) {
    if (at < kSampleEnds || at >= count - kSampleEnds || (at + offset) % stride == 0) {
      sample.push_back(calls[static_cast<std::size_t>(at)]);
    }
  }
  return sample;
}

}  // namespace

bool InSample(long n, long calls, const SweepSample& sample) {
  return sample.every_call || n <= kSampleEnds || n > calls - kSampleEnds ||
         n % kSomeWritesStride == 0;
}

namespace {

void Add(std::vector<std::string>& to, const std::vector<std::string>& problems) {
  to.insert(to.end(), problems.begin(), problems.end());
}

std::vector<std::string> CaptureProblems(const Snapshot& after, bool deleted) {
  if (deleted == (after.count(kSweepCapture) == 0)) return {};
  return {deleted ? "capture not deleted" : "capture gone"};
}

Snapshot WithoutJournal(Snapshot files) {
  std::erase_if(files, [](const auto& file) { return IsJournal(file.first); });
  return files;
}

// Call n failing with error: the run ends as it should, no file is left half
// written, and the next run files what is left exactly once.
std::vector<std::string> FailProblems(const CleanSweepRun& clean, const SweepOracle& oracle,
                                      SweepStation& swept, long n, int error) {
  swept.Restore();
  WholeRun& station = swept.Station();
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailCall(n, error);
  const std::set<std::string> descriptors = OpenDescriptors();
  const int status = station.Run(faults, kSweepCommand);
  const Snapshot after = TakeSnapshot(station);

  std::vector<std::string> found =
      EndProblems(oracle, n, error, status, station, clean.before, after, clean.after);
  Add(found, DescriptorsLeftOpen(descriptors));
  const bool deleted = n > clean.capture_deletion || oracle.Tolerated(n);
  Add(found, FileProblems(clean.before, clean.after, after, deleted, false, clean.variant));
  Add(found, CaptureProblems(after, deleted));
  Snapshot second;
  Add(found, NextRunProblems(station, host, clean.variant, second));
  for (const auto& [name, bytes] : second) {
    if (IsHiddenPath(name)) found.push_back(name + " left by the second run");
  }
  return found;
}

// Call n and every call after it failing: the run ends at its first failure
// that counts, no file is left half written though nothing can be put back
// or removed, ERROR.LOG cannot change, and the next run files what is left.
std::vector<std::string> FailFromProblems(const CleanSweepRun& clean, const SweepOracle& oracle,
                                          SweepStation& swept, long n) {
  swept.Restore();
  WholeRun& station = swept.Station();
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailFromCall(n, EIO);
  const std::set<std::string> descriptors = OpenDescriptors();
  const int status = station.Run(faults, kSweepCommand);
  const Snapshot after = TakeSnapshot(station);

  std::vector<std::string> found = DescriptorsLeftOpen(descriptors);
  long first_counting = n;
  while (first_counting <= oracle.Calls() && oracle.Tolerated(first_counting)) ++first_counting;
  const bool ends_normally = first_counting > oracle.Calls();
  const int expected = ends_normally ? 0 : oracle.BeforeTrap(first_counting) ? 255 : 1;
  if (status != expected) {
    found.push_back("exit " + std::to_string(status) + ", not " + std::to_string(expected));
  }
  if (expected == 255 && WithoutJournal(after) != WithoutJournal(clean.before) &&
      !HoldsLeftBatch(clean.before)) {
    found.push_back("an early failure end changed files");
  }
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");
  const bool deleted = n > clean.capture_deletion;
  Add(found, FileProblems(clean.before, clean.after, after, deleted, true, clean.variant));
  Add(found, CaptureProblems(after, deleted));
  Snapshot second;
  Add(found, NextRunProblems(station, host, clean.variant, second));
  // Hidden files the failed run could not remove may stay; the second run
  // leaves none of its own.
  for (const auto& [name, bytes] : second) {
    if (IsHiddenPath(name) && (IsJournal(name) || after.count(name) == 0)) {
      found.push_back(name + " left by the second run");
    }
  }
  return found;
}

// The run killed at call n (halfway through it, or stopped by SIGTERM), then
// run again: nothing half written is left but what a note tells the next
// run to put back, and the next run files each message exactly once.
std::vector<std::string> KillProblems(const CleanSweepRun& clean, SweepStation& swept,
                                      const SweepEnding& ending, long n) {
  swept.Restore();
  WholeRun& station = swept.Station();
  const int signal_number = ending.kind == EndingKind::kTerminate ? SIGTERM : SIGKILL;
  const bool killed = KilledInChild(
      [&] {
        UnflushedHostFiles host(station);
        FaultInjectingHostFiles killing(host);
        if (ending.kind == EndingKind::kKillHalfway) {
          killing.KillHalfwayThroughCall(n);
        } else {
          killing.KillAtCall(n, signal_number);
        }
        station.Run(killing, kSweepCommand);
      },
      signal_number);
  if (!killed) return {"the run was not killed"};
  const Snapshot after = TakeSnapshot(station);
  const bool deleted = n > clean.capture_deletion;
  std::vector<std::string> found;
  for (const auto& problem :
       FileProblems(clean.before, clean.after, after, deleted, true, clean.variant)) {
    const std::string file = problem.substr(0, problem.find(':'));
    if (after.count(AppendNoteOf(file, kSweepJournal)) == 0) found.push_back(problem);
  }
  Add(found, CaptureProblems(after, deleted));
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");
  Add(found, RecoveryProblems(station, clean));
  return found;
}

// The number of the first flush after the capture file's deletion, which
// makes the deletion durable; 0 when there is none.
long CaptureDeletionFlush(const CleanSweepRun& clean) {
  for (long n = clean.capture_deletion + 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    const RecordedCall& call = clean.calls[static_cast<std::size_t>(n - 1)];
    if (call.kind == HostCall::kSyncFileSystem ||
        (call.kind == HostCall::kFsync && call.path == clean.directory)) {
      return n;
    }
  }
  return 0;
}

// The power cut at call n, then a clean run: every file is old or new, the
// capture file stays until its deletion is durable, and the next run files
// each message exactly once and leaves no hidden file.
std::vector<std::string> CutProblems(const CleanSweepRun& clean, SweepStation& swept,
                                     PowerCutFate fate, long n, unsigned seed) {
  swept.Restore();
  WholeRun& station = swept.Station();
  const bool cut = KilledInChild([&] {
    UnflushedHostFiles host(station);
    PowerCutHostFiles cutting(host, station.Directory());
    cutting.CutAtCall(n, fate, seed);
    station.Run(cutting, kSweepCommand);
  });
  const Snapshot after = TakeSnapshot(station);
  const long flush = CaptureDeletionFlush(clean);
  // Kept names keep the deletion as soon as it is made.
  const bool names_kept =
      fate == PowerCutFate::kKeepNames || (fate == PowerCutFate::kSomeWrites && seed % 2 == 1);
  const bool deleted = !cut || (names_kept ? n > clean.capture_deletion : flush != 0 && n > flush);
  std::vector<std::string> found;
  // A cut can tear an append in place, whose journal the next run puts back.
  for (const auto& problem :
       FileProblems(clean.before, clean.after, after, deleted, true, clean.variant)) {
    const std::string file = problem.substr(0, problem.find(':'));
    if (after.count(AppendNoteOf(file, kSweepJournal)) == 0) found.push_back(problem);
  }
  if (deleted && after.count(kSweepCapture) != 0) found.push_back("capture not deleted");
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");
  Add(found, RecoveryProblems(station, clean));
  return found;
}

}  // namespace

std::string CallRanges(const std::vector<long>& calls) {
  std::string text;
  for (std::size_t i = 0; i < calls.size();) {
    std::size_t last = i;
    while (last + 1 < calls.size() && calls[last + 1] == calls[last] + 1) ++last;
    text += (text.empty() ? "" : ",") + std::to_string(calls[i]) +
            (last == i ? "" : "-" + std::to_string(calls[last]));
    i = last + 1;
  }
  return text;
}

std::string SweepEnding::Name() const {
  switch (kind) {
    case EndingKind::kFail:
      return std::string("Fail") + ErrorName(error);
    case EndingKind::kFailFromThereOn:
      return std::string("Fail") + ErrorName(error) + "FromThereOn";
    case EndingKind::kKill:
      return "Kill";
    case EndingKind::kKillHalfway:
      return "KillHalfwayThroughAWrite";
    case EndingKind::kTerminate:
      return "Terminate";
    case EndingKind::kPowerCut:
      break;
  }
  return "PowerCut" + CamelCase(NameOf(fate));
}

std::string CamelCase(const std::string& words) {
  std::string name;
  bool upper = true;
  for (const char c : words) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = upper || c == ' ';
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

SweepSample SampleFromEnvironment() {
  const char* all = std::getenv("VORTANE_SWEEP_ALL");
  // Four subsets a cut, the names kept in two of them and dropped in two:
  // with every call of every sweep, CI stays within its time on two cores.
  if (all != nullptr && *all != '\0' && std::string(all) != "0") return {true, 4};
  return {false, 2};
}

SweepResult Sweep(const SweepStartingPoint& point, const SweepEnding& ending,
                  const SweepSample& sample) {
  SweepResult result;
  SweepStation swept(point);
  const CleanSweepRun& clean = swept.Clean();
  if (clean.status != 0) result.problems["clean run exit " + std::to_string(clean.status)] = {0};
  const SweepOracle oracle(clean);
  const bool some_writes =
      ending.kind == EndingKind::kPowerCut && ending.fate == PowerCutFate::kSomeWrites;
  const int runs_per_call = some_writes ? sample.subsets : 1;
  // A wrapped station's runs write ten times the bytes: the default run
  // takes a sparser sample of them.
  const long sparser = point.variant == SweepVariant::kWrapped ? kWrappedSampleFactor : 1;
  const std::vector<long> swept_calls =
      SweptCalls(clean, ending, sample.every_call,
                 (some_writes ? kSomeWritesStride : kSampleStride) * sparser);
  for (auto at = static_cast<std::size_t>(sample.shard); at < swept_calls.size();
       at += static_cast<std::size_t>(sample.shards)) {
    const long n = swept_calls[at];
    for (int run = 0; run < runs_per_call; ++run) {
      std::vector<std::string> found;
      switch (ending.kind) {
        case EndingKind::kFail:
          found = FailProblems(clean, oracle, swept, n, ending.error);
          break;
        case EndingKind::kFailFromThereOn:
          found = FailFromProblems(clean, oracle, swept, n);
          break;
        case EndingKind::kKill:
        case EndingKind::kKillHalfway:
        case EndingKind::kTerminate:
          found = KillProblems(clean, swept, ending, n);
          break;
        case EndingKind::kPowerCut:
          found = CutProblems(clean, swept, ending.fate, n, static_cast<unsigned>(n * 64 + run));
          break;
      }
      ++result.runs;
      if (!found.empty()) ++result.failed_runs;
      for (const auto& problem : found) {
        auto& calls = result.problems[problem];
        if (calls.empty() || calls.back() != n) calls.push_back(n);
      }
    }
  }
  return result;
}

std::string Summary(const SweepResult& result) {
  std::string text = std::to_string(result.problems.size()) + " kinds of problem in " +
                     std::to_string(result.failed_runs) + " of " + std::to_string(result.runs) +
                     " runs\n";
  for (const auto& [problem, calls] : result.problems) {
    text += problem + " at calls " + CallRanges(calls) + "\n";
  }
  return text;
}

}  // namespace vortane::testing
