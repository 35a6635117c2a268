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

#include "platform/posix_host_files.h"
#include "support/fault_injecting_host_files.h"
#include "support/program_files.h"
#include "support/recording_host_files.h"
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
inline const std::string kSweepJournal = JournalOf(kSweepCapture);

// The stations the sweeps take the run apart in: the representative one;
// one where the index line of .003, and so the appended report, are longer
// than a page, so that a kill can tear the one write of each; one without
// ERROR.LOG and report, which the run's first opening of each makes; and a
// wrapped one, where every message replaces an old message file and the
// messages are so long that the run commits in four batches: the third
// writes its copies over the old files the first swapped out, the fourth
// over the counter and index copies the first made, through the
// descriptors the run kept.
enum class SweepVariant { kStandard, kLongIndexLine, kFirstOpenings, kWrapped };

// The messages of the wrapped station, each about 30 KB.
inline constexpr int kWrappedMessages = 28;

// The Msgid lines a complete run files.
inline const std::vector<std::string>& SweepMsgids(SweepVariant variant = SweepVariant::kStandard) {
  static const std::vector<std::string> msgids = {"Msgid   : 5001_QB1BBS", "Msgid   : 5002_QB1BBS",
                                                  "Msgid   : 5003_QB1BBS", "Msgid   : 5004_QB1BBS"};
  static const std::vector<std::string> wrapped = [] {
    std::vector<std::string> lines;
    for (int n = 1; n <= kWrappedMessages; ++n) {
      lines.push_back("Msgid   : " + std::to_string(6000 + n) + "_QB1BBS");
    }
    return lines;
  }();
  return variant == SweepVariant::kWrapped ? wrapped : msgids;
}

inline const char* NameOf(SweepVariant variant) {
  switch (variant) {
    case SweepVariant::kStandard:
      return "standard";
    case SweepVariant::kLongIndexLine:
      return "long index line";
    case SweepVariant::kFirstOpenings:
      return "first openings";
    case SweepVariant::kWrapped:
      return "wrapped";
  }
  return "?";
}

// The subject of .003, longer than a page in the long-index-line station.
inline std::string SweepTowerSubject(SweepVariant variant) {
  return variant == SweepVariant::kLongIndexLine ? "Tower sections, " + std::string(6000, 't')
                                                 : std::string("Tower sections");
}

inline std::string WrappedSender(int n) { return "QB1W" + std::to_string(10 + n); }

inline std::vector<std::string> SweepIndexLineEnds(SweepVariant variant = SweepVariant::kStandard) {
  if (variant == SweepVariant::kWrapped) {
    std::vector<std::string> ends;
    for (int n = 1; n <= kWrappedMessages; ++n) {
      ends.push_back(" < " + WrappedSender(n) + ",  Wrapped offer " + std::to_string(n));
    }
    return ends;
  }
  return {" < QB1AAA,  Rig for sale", " < QB1BBB,  Wanted: rotor",
          " < QB1CCC,  " + SweepTowerSubject(variant), " < QB1DDD,  Free coax"};
}

// Every line the counter file holds at some point of the run, the old one
// first: it is rewritten in every pass.
inline const std::set<std::string>& SweepCounterLines(
    SweepVariant variant = SweepVariant::kStandard) {
  static const std::set<std::string> lines = {" 198\r\n", " 199\r\n", " 1\r\n",
                                              " 2\r\n",   " 3\r\n",   " 4\r\n"};
  static const std::set<std::string> wrapped = [] {
    std::set<std::string> numbers = {" 198\r\n", " 199\r\n"};
    for (int n = 1; n < kWrappedMessages; ++n) numbers.insert(" " + std::to_string(n) + "\r\n");
    return numbers;
  }();
  return variant == SweepVariant::kWrapped ? wrapped : lines;
}

inline std::string SweepMessage(const std::string& sender, const std::string& msgid,
                                const std::string& subject, const std::vector<std::string>& body) {
  std::string text =
      CrLf({"From    : " + sender + " QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
            "Msgid   : " + msgid, "Subject : " + subject, "Path    : QB1BBS"});
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

// Messages of 340 body lines: nine of them outgrow what a batch holds.
inline std::string WrappedCapture() {
  std::string capture;
  for (int n = 1; n <= kWrappedMessages; ++n) {
    std::vector<std::string> body;
    for (int line = 1; line <= 340; ++line) {
      body.push_back("Line " + std::to_string(line) + " of wrapped offer " + std::to_string(n) +
                     ", 2m and 70cm gear, cables, a mast and a rotor, all of it");
    }
    capture += SweepMessage(WrappedSender(n), std::to_string(6000 + n) + "_QB1BBS",
                            "Wrapped offer " + std::to_string(n), body);
  }
  return capture;
}

inline std::string SweepCapture(SweepVariant variant = SweepVariant::kStandard) {
  if (variant == SweepVariant::kWrapped) return WrappedCapture();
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
  // Every number the wrapped run gives holds an old message.
  for (int number = 2; variant == SweepVariant::kWrapped && number < kWrappedMessages; ++number) {
    station.WriteFile(
        "BBS/SALE/SALE.0" + std::string(number < 10 ? "0" : "") + std::to_string(number),
        SweepOldMessage(number));
  }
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

}  // namespace vortane::testing
