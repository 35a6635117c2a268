#include "support/two_fault_sweep.h"

#include <cerrno>
#include <set>
#include <utility>

#include "support/recording_host_files.h"
#include "support/sweep_checks.h"
#include "support/sweep_oracle.h"

namespace vortane::testing {
namespace {

// The default sample: the calls right after the first fault, where its
// clean-up runs, and every k-th call after them.
constexpr long kNearCalls = 3;
constexpr long kPairStride = 12;
constexpr int kSecondErrors[] = {EIO, ENOSPC};

// The run with only the first fault, as the second fault of a pair finds
// it: its calls, and the one that deletes the capture file (0 if none).
struct FirstFaultRun {
  std::vector<RecordedCall> calls;
  long capture_deletion = 0;
};

FirstFaultRun RunWithFirstFault(SweepStation& swept, long first) {
  swept.Restore();
  WholeRun& station = swept.Station();
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailCall(first, EIO);
  RecordingHostFiles recording(faults);
  station.Run(recording, kSweepCommand);
  FirstFaultRun run;
  run.calls = recording.Calls();
  const std::string capture = station.Directory() + "/" + kSweepCapture;
  for (std::size_t n = 0; n < run.calls.size(); ++n) {
    if (run.calls[n].kind == HostCall::kUnlink && run.calls[n].path == capture) {
      run.capture_deletion = static_cast<long>(n) + 1;
    }
  }
  return run;
}

// The pairs of one first fault that the sample takes.
std::vector<FaultPair> PairsOf(long first, const FirstFaultRun& run, const SweepSample& sample) {
  std::vector<FaultPair> pairs;
  for (long second = first + 1; second <= static_cast<long>(run.calls.size()); ++second) {
    if (sample.every_call) {
      for (const int error : kSecondErrors) pairs.push_back({first, second, error});
      continue;
    }
    const long after = second - first;
    if (after <= kNearCalls || after % kPairStride == 0) {
      pairs.push_back({first, second, kSecondErrors[(first + second) % 2]});
    }
  }
  return pairs;
}

// The files that are not the same in both snapshots, ERROR.LOG aside.
std::vector<std::string> DifferingFiles(const Snapshot& a, const Snapshot& b) {
  std::set<std::string> names;
  for (const auto* files : {&a, &b}) {
    for (const auto& [name, bytes] : *files) names.insert(name);
  }
  std::vector<std::string> differing;
  for (const auto& name : names) {
    if (name != kSweepErrorLog && !SameFileIn(a, b, name)) differing.push_back(name);
  }
  return differing;
}

// Both faults, then a clean run: the faulted run ends in failure (1), or in
// success with the station as a clean run leaves it; it leaves every file
// old or new and the old log entries as they were; the clean run after it
// files each message exactly once, leaves nothing behind, and the station
// as a clean run from the start leaves it.
std::vector<std::string> PairProblems(const CleanSweepRun& clean, SweepStation& swept,
                                      const FirstFaultRun& first_only, const FaultPair& pair) {
  swept.Restore();
  WholeRun& station = swept.Station();
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailCall(pair.first, EIO);
  faults.FailCall(pair.second, pair.second_error);
  const std::set<std::string> descriptors = OpenDescriptors();
  const int status = station.Run(faults, kSweepCommand);
  const Snapshot after = TakeSnapshot(station);

  std::vector<std::string> found = DescriptorsLeftOpen(descriptors);
  if (status == 0) {
    // A run that ends as if it filed everything may have lost nothing.
    for (const auto& name : DifferingFiles(after, clean.after)) {
      found.push_back("exit 0 with " + name + " not as a clean run leaves it");
    }
    if (!SameFileIn(after, clean.after, kSweepErrorLog)) found.push_back("exit 0 with a log entry");
  } else if (status != 1) {
    found.push_back("exit " + std::to_string(status) + ", not 1");
  }
  // The capture file goes in a run that ends in success, or before the
  // second fault of a run that the first did not end.
  const bool deleted = status == 0 || (first_only.capture_deletion != 0 &&
                                       first_only.capture_deletion < pair.second);
  for (auto& problem :
       FileProblems(clean.before, clean.after, after, deleted, true, clean.variant)) {
    found.push_back(std::move(problem));
  }
  const auto old_log = clean.before.find(kSweepErrorLog);
  const auto log = after.find(kSweepErrorLog);
  if (old_log != clean.before.end() &&
      (log == after.end() ||
       log->second.compare(0, old_log->second.size(), old_log->second) != 0)) {
    found.push_back("the old log entries changed");
  }
  for (auto& problem : RecoveryProblems(station, clean)) found.push_back(std::move(problem));
  // The message files as one, whose numbers say the rest.
  std::set<std::string> differing;
  for (const auto& name : DifferingFiles(TakeSnapshot(station), clean.after)) {
    differing.insert(name.rfind("BBS/SALE/SALE.", 0) == 0 ? "message files" : name);
  }
  for (const auto& name : differing) {
    found.push_back(name + " after the next run not as a clean run leaves it");
  }
  return found;
}

std::string Described(const std::string& directory, const RecordedCall& call, long n, int error) {
  std::string path = call.path;
  if (path.rfind(directory, 0) == 0) path.erase(0, directory.size());
  if (path.empty()) path = ".";
  return "call " + std::to_string(n) + " " + CallName(call.kind) + "(" + path + ") " +
         ErrorName(error);
}

}  // namespace

CommitCalls FirstTwoCommits(const CleanSweepRun& clean) {
  // Each flush of the file system, with the journal write before it and the
  // last rename after it; a flush no rename follows puts no batch in place.
  struct Commit {
    long journal_write = 0;
    long last_rename = 0;
  };
  std::vector<Commit> commits;
  long journal_write = 0;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    const RecordedCall& call = clean.calls[static_cast<std::size_t>(n - 1)];
    if (call.kind == HostCall::kWrite && IsJournal(call.path)) journal_write = n;
    if (call.kind == HostCall::kSyncFileSystem) commits.push_back({journal_write, 0});
    if ((call.kind == HostCall::kRename || call.kind == HostCall::kExchange) && !commits.empty()) {
      commits.back().last_rename = n;
    }
  }
  std::erase_if(commits, [](const Commit& commit) { return commit.last_rename == 0; });
  if (commits.size() < 2) return {};
  return {commits[0].journal_write, commits[1].last_rename};
}

PairSweepResult SweepFaultPairs(const SweepStartingPoint& point, const SweepSample& sample) {
  PairSweepResult result;
  SweepStation swept(point);
  const CleanSweepRun& clean = swept.Clean();
  if (clean.status != 0) {
    result.problems["clean run exit " + std::to_string(clean.status)] = {};
  }
  const CommitCalls commits = FirstTwoCommits(clean);
  if (commits.first == 0) result.problems["fewer than two commits"] = {};
  for (long first = commits.first + sample.shard; commits.first != 0 && first <= commits.last;
       first += sample.shards) {
    const FirstFaultRun first_only = RunWithFirstFault(swept, first);
    for (const FaultPair& pair : PairsOf(first, first_only, sample)) {
      const std::vector<std::string> found = PairProblems(clean, swept, first_only, pair);
      ++result.runs;
      if (found.empty()) continue;
      ++result.failed_runs;
      for (const auto& problem : found) {
        auto& pairs = result.problems[problem];
        if (pairs.empty()) {
          result.first_pair[problem] =
              Described(clean.directory, clean.calls[static_cast<std::size_t>(first - 1)], first,
                        EIO) +
              ", then " +
              Described(clean.directory,
                        first_only.calls[static_cast<std::size_t>(pair.second - 1)], pair.second,
                        pair.second_error);
        }
        pairs.push_back(pair);
      }
    }
  }
  return result;
}

std::string Summary(const PairSweepResult& result) {
  std::string text = std::to_string(result.problems.size()) + " kinds of problem in " +
                     std::to_string(result.failed_runs) + " of " + std::to_string(result.runs) +
                     " runs\n";
  for (const auto& [problem, pairs] : result.problems) {
    // The second calls of each first call and second error, as ranges.
    std::map<std::pair<long, int>, std::vector<long>> seconds;
    for (const FaultPair& pair : pairs) {
      seconds[{pair.first, pair.second_error}].push_back(pair.second);
    }
    text += problem + " at";
    for (const auto& [first, calls] : seconds) {
      text += " " + std::to_string(first.first) + "+" + CallRanges(calls) + " " +
              ErrorName(first.second) + ";";
    }
    const auto described = result.first_pair.find(problem);
    if (described != result.first_pair.end()) text += " first " + described->second;
    text += "\n";
  }
  return text;
}

}  // namespace vortane::testing
