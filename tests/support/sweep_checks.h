#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "support/program_files.h"
#include "support/sweep_starts.h"
#include "support/sweep_station.h"

namespace vortane::testing {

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
//   and any whole first lines of the appended ones;
// - ERROR.LOG is left to the caller, which knows whether an entry is due;
// - the capture file is unchanged, or gone when capture_may_be_gone;
// - hidden files only when hidden_allowed (a killed run cannot remove them),
//   or as an earlier run left them.
inline std::vector<std::string> FileProblems(const Snapshot& before, const Snapshot& clean,
                                             const Snapshot& after, bool capture_may_be_gone,
                                             bool hidden_allowed,
                                             SweepVariant variant = SweepVariant::kStandard) {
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
    // A run that did not get to its end keeps its journal.
    if (IsJournal(name)) continue;
    // What an earlier run left for this one to take up may stay when it fails.
    if (IsHiddenPath(name)) {
      if (now != nullptr && !hidden_allowed && !same(now, old_bytes)) {
        problems.push_back(name + ": hidden file left");
      }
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
    if (name == kSweepCounter && now != nullptr && SweepCounterLines(variant).count(*now) != 0)
      continue;
    if (name == kSweepAppendedIndex && old_bytes != nullptr && new_bytes != nullptr &&
        now != nullptr && IsWholeLinesBetween(*old_bytes, *now, *new_bytes)) {
      continue;
    }
    // The reject file, which the passes append to one after another.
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
  const std::vector<std::string>& msgids = SweepMsgids(variant);
  for (std::size_t message = 0; message < msgids.size(); ++message) {
    const std::string& msgid = msgids[message];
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
// one, beyond each message filed exactly once: a hidden file (the journal
// too), an appended file that ends in a torn line or holds NUL bytes,
// a message file that is neither an old one nor one filed from the capture.
inline std::vector<std::string> LeftoverProblems(const Snapshot& before, const Snapshot& next,
                                                 SweepVariant variant = SweepVariant::kStandard) {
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
    for (const auto& msgid : SweepMsgids(variant)) {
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
  for (auto& problem : LeftoverProblems(clean.before, next, clean.variant)) {
    found.push_back(problem);
  }
  return found;
}

}  // namespace vortane::testing
