/*
 * Feeds arbitrary bytes to the program in one role per target: capture file, setup file, counter
 * file, index file, command line or journal. A target rebuilds the shared station, plants the
 * bytes, runs the program and compares exit status and remaining files with what that status
 * permits. Some also call the parsing functions directly before the run, where a wrong result is
 * easier to pin down. The returned text is empty when all held, otherwise it describes the first
 * problem found.
 */
#include "fuzz/harness.h"

#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "fuzz/harness/journal_checks.h"
#include "fuzz/harness/line_checks.h"
#include "fuzz/harness/station_checks.h"
#include "support/capture_text.h"
#include "textio/file_names.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane::fuzzing {
namespace {

// One station for the whole process: making a fresh one for every input
// would cost more than the run.
ConfinedStation& TheStation() {
  // Files survive from one input to the next, so a target has to clear or lay the station again
  // before it plants anything.
  static ConfinedStation station;
  return station;
}

}  // namespace

std::string FuzzCapture(std::string_view bytes) {
  ConfinedStation& station = TheStation();
  LayStation(station);
  station.WriteFile("VORTANE.MSG", bytes);
  // The lines are read before the run, because a run that ends with status 0 must have removed the
  // capture file.
  const LinesRead lines = ReadLines(station, "VORTANE.MSG");
  if (auto problem = CheckLines(lines); !problem.empty()) return problem;
  if (auto problem = CheckLinesAcrossTheBuffer(station, bytes, lines); !problem.empty()) {
    return problem;
  }
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  if (auto problem = CheckMessageDirectory(station); !problem.empty()) return problem;
  for (const auto& name : station.Names()) {
    // VORTANE.REJ: the capture text that went into no message file.
    static const std::set<std::string> kStationFiles = {
        "HALDREN.CFG", "VORTANE.MSG", "LASTDATA", "VORTANE.OUT", "VORTANE.REJ", "ERROR.LOG", "BBS"};
    // Hidden entries were checked with the run's end.
    if (name[0] != '.' && kStationFiles.count(name) == 0) return "unexpected file " + name;
  }
  if (status == 0) {
    if (station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
    if (station.Exists("ERROR.LOG")) return "error log written by a normal end";
  } else {
    if (station.ReadFile("VORTANE.MSG") != bytes) return "capture file changed by an error end";
    if (!station.Exists("ERROR.LOG")) return "no error log entry";
    // No line of a capture, however long, ends a run.
    if (station.ReadFile("ERROR.LOG").find("error # 5\r\n") != std::string::npos) {
      return "failure 5 from the capture file";
    }
  }
  // The comparison works both ways: a report without a filed message is a problem, and so is a
  // filed message without a report. After an error end no report may exist, even if messages were
  // filed before the failure.
  if (station.Exists("VORTANE.OUT") != (status == 0 && AnyMessageFiled(station))) {
    return "report file does not match the messages filed";
  }
  return "";
}

std::string FuzzSetup(std::string_view bytes) {
  ConfinedStation& station = TheStation();
  station.Clear();
  station.MakeDirectory("BBS/DATA");
  station.WriteFile("HALDREN.CFG", bytes);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  const int status = station.Run("");
  // This has to come before CheckRunEnd, which turns any outside write still listed into a
  // problem.
  station.Files().Forget();  // the setup file may name any directory
  if (auto problem = CheckRunEnd(station, status, {0, 1, 2}); !problem.empty()) return problem;
  if (status == 0 && station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
  if (status != 0 && station.ReadFile("VORTANE.MSG") != kTwoMessages) {
    return "capture file changed by an error end";
  }
  // No entry for the area: nothing written at all.
  if (status == 2 && (station.Exists("LASTDATA") || !station.Names("BBS/DATA").empty())) {
    return "files written for an area without an entry";
  }
  return "";
}

std::string FuzzCounter(std::string_view bytes) {
  try {
    const double value = TextToNumber(bytes);
    if (!std::isfinite(value)) return "text to number gave no finite value";
    const std::string text = NumberText(value);
    // A number text starts with a space or a minus sign in place of a plus, and takes at most 14
    // characters, sign included.
    if (text.empty() || (text[0] != ' ' && text[0] != '-') || text.size() > 14) {
      return "number text \"" + text + "\"";
    }
    const double again = TextToNumber(text);
    const double magnitude = std::fabs(value);
    // The text carries fewer digits than a double, so the value read back may differ by one
    // millionth of its size: 2000000 may come back up to 2 away. Magnitudes below 1e-300, zero
    // included, are not compared.
    if (magnitude >= 1e-300 && std::fabs(again - value) > magnitude * 1e-6) {
      return "number text \"" + text + "\" does not read back";
    }
    // The result is not used; the call is here for the failures it may raise on a value the run
    // could reach by counting on.
    StoreCounter(value + 1.0);
  } catch (const Failure& failure) {
    // Overflow is an accepted answer to bytes that form too large a number. It skips the remaining
    // direct checks, but the whole run below still takes place with the same bytes.
    if (failure.code() != kOverflow)
      return "value forms raised " + std::to_string(CodeNumber(failure.code()));
  }

  ConfinedStation& station = TheStation();
  LayStation(station);
  station.WriteFile("LASTDATA", bytes);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  const std::string counter = station.ReadFile("LASTDATA");
  if (counter != bytes) {
    // Rewritten: one number text and its line end.
    const bool one_line = counter.size() >= 4 && counter.find("\r\n") == counter.size() - 2;
    if (!one_line || (counter[0] != ' ' && counter[0] != '-')) {
      return "counter file rewritten badly";
    }
  }
  if (status == 0 && station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
  return "";
}

std::string FuzzIndex(std::string_view bytes) {
  ConfinedStation& station = TheStation();
  LayStation(station);
  station.WriteFile("BBS/DATA/DATA0.IDX", bytes);
  station.WriteFile("VORTANE.MSG", testing::CaptureMessage("QB1ABC", "Fuzz", {"73"}));
  // The old index is read before the run changes it; its line count and read failure decide
  // further down whether an appended line can be demanded.
  const LinesRead old_index = ReadLines(station, "BBS/DATA/DATA0.IDX");
  if (auto problem = CheckLines(old_index); !problem.empty()) return problem;
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  if (auto problem = CheckMessageDirectory(station); !problem.empty()) return problem;
  const std::string index = station.ReadFile("BBS/DATA/DATA0.IDX");
  if (status == 1) {
    if (index != bytes) return "index file changed by an error end";
    return "";
  }
  // LayStation leaves no LASTDATA, so numbering starts afresh and the one message must be number
  // 1.
  if (!station.Exists("BBS/DATA/DATA.001")) return "message file missing";
  // Fewer than 100 lines: the new line is appended. A full file is rewritten
  // and keeps the new line only in place of one with its number.
  if (old_index.failure == 0 && old_index.lines.size() < 100 &&
      index.find(".001 < QB1ABC,  Fuzz\r\n") == std::string::npos) {
    return "index line not appended";
  }
  return "";
}

// What is wrong with the standard form of a name, or "".
std::string StandardFormProblem(std::string_view bytes, const std::string& working_directory) {
  try {
    const StandardName standard = StandardizeName(bytes, working_directory);
    if (standard.text.substr(0, 3) != "C:\\") return "standard form without its drive";
    if (standard.host_directory.empty() || standard.host_directory.back() != '/') {
      return "host directory without its separator";
    }
    // Rebuilds the host directory from its pieces: the base directory, then each part with a slash
    // behind it. Parts that are empty or start with a dot are refused, which rules out "." and
    // ".." as well as hidden directories.
    std::string joined = standard.base_directory;
    for (const auto& part : standard.directory_parts) {
      if (part.empty() || part[0] == '.') return "directory part \"" + part + "\"";
      joined += part + "/";
    }
    if (joined != standard.host_directory) return "host directory not made of its parts";
    // A name with wildcards is a pattern, so the 8.3 comparison applies only to names without
    // them.
    if (!standard.has_wildcard && VisibleName(standard.bare_name) != standard.bare_name) {
      return "bare name \"" + standard.bare_name + "\" is no 8.3 name";
    }
    if (!IsRelativeName(bytes)) {
      if (standard.text.size() > 129) return "standard form longer than 129";
      // Standardizing a second time must change nothing. The working directory is left empty
      // because a form that starts with the drive and its root should not need one.
      if (StandardizeName(standard.text, "").text != standard.text) {
        return "standard form not stable";
      }
    }
  } catch (const Failure& failure) {
    // These two codes are the accepted ways to refuse a name; any other code is reported as a
    // problem.
    if (failure.code() != kBadFileName && failure.code() != kDeviceUnavailable) {
      return "standard form raised " + std::to_string(CodeNumber(failure.code()));
    }
  }
  return "";
}

// What is wrong with what a name finds in the station, or "".
std::string LookUpProblem(std::string_view bytes, ConfinedStation& station) {
  TextFiles files(station.Files());
  try {
    const std::string found = files.Names().LookUpName(bytes);
    // An empty result means that nothing was found; a name that was found must already be in its
    // visible form.
    if (!found.empty() && VisibleName(found) != found) return "look-up gave \"" + found + "\"";
    if (files.Names().FileExists(bytes, bytes) && bytes.find_first_of("\\/") != std::string::npos) {
      return "a path passed the existence test";
    }
  } catch (const Failure& failure) {
    if (failure.code() != kBadFileName && failure.code() != kDeviceUnavailable) {
      return "look-up raised " + std::to_string(CodeNumber(failure.code()));
    }
  }
  return "";
}

std::string FuzzNames(std::string_view bytes) {
  ConfinedStation& station = TheStation();
  LayStation(station);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  station.WriteFile("ZELTSALE.MSG", kTwoMessages);
  if (auto problem = StandardFormProblem(bytes, station.Directory()); !problem.empty()) {
    return problem;
  }
  if (auto problem = LookUpProblem(bytes, station); !problem.empty()) return problem;
  // No run has happened yet, so the status is given as 0 and cannot fail. What counts is the rest
  // of the check: the look-ups above must have left no hidden entry and written nothing outside,
  // and with status 0 not even a journal is excused.
  if (auto problem = CheckRunEnd(station, 0, {0}); !problem.empty()) return problem;

  const int status = station.Run(bytes);
  if (auto problem = CheckRunEnd(station, status, {0, 1, 255}); !problem.empty()) return problem;
  for (const auto& name : station.Names()) {
    static const std::set<std::string> kStationFiles =
        {
            "HALDREN.CFG", "VORTANE.MSG", "ZELTSALE.MSG", "LASTDATA",
            "LASTSALE",    "VORTANE.OUT", "ZELTSALE.OUT", "ERROR.LOG",
            "BBS",         "VORTANE.REJ", "ZELTSALE.REJ"};  // the reject files: text that went into
                                                            // no message file
    // Hidden entries were checked with the run's end.
    if (name[0] != '.' && kStationFiles.count(name) == 0) return "unexpected file " + name;
  }
  return "";
}

std::string FuzzJournal(std::string_view bytes) {
  // The two lowest bits of the first byte choose the work: bit 0 seals the lines, bit 1 adds a
  // whole run. With digits, '0' reads the raw bytes only, '1' reads them sealed, '2' reads them
  // raw and runs, '3' does both. Empty input counts as '0' and tests an empty journal.
  const char mode = bytes.empty() ? '0' : bytes.front();
  if (!bytes.empty()) bytes.remove_prefix(1);
  const std::string journal = (mode & 1) != 0 ? SealLines(bytes) : std::string(bytes);
  if (auto problem = CheckJournalReading(journal); !problem.empty()) return problem;
  if ((mode & 2) == 0) return "";
  return CheckPlantedJournalRun(TheStation(), journal);
}

}  // namespace vortane::fuzzing
