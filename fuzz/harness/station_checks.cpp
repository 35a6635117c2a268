/*
 * Lays out the station that a whole run starts from and judges what the run leaves behind. A check
 * returns an empty string when it finds nothing wrong, otherwise a text for the first problem it
 * meets, so callers can chain checks and stop at the first text that is not empty.
 */
#include "fuzz/harness/station_checks.h"

#include <string>
#include <string_view>

#include "support/capture_text.h"

namespace vortane::fuzzing {
namespace {

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const std::string kSetupFile = testing::CrLf(
    {"qb1bbs", "x", "x", "x", "x", "", "DATA BBS\\DATA\\", "1", "SALE BBS\\SALE\\", "2"});

const std::string kTwoMessages = testing::CaptureMessage("QB1ABC", "Antenna for sale", {"73"}) +
                                 testing::CaptureMessage("QB1XYZ", "Net", {"de"});

// Clearing comes first because the targets share one station: files left by an earlier input would
// otherwise be judged as this run's.
void LayStation(ConfinedStation& station) {
  station.Clear();
  station.WriteFile("HALDREN.CFG", kSetupFile);
  station.MakeDirectory("BBS/DATA");
  station.MakeDirectory("BBS/SALE");
}

std::string CheckRunEnd(ConfinedStation& station, int status, std::initializer_list<int> allowed) {
  bool known = false;
  for (const int each : allowed) known = known || status == each;
  if (!known) return "exit status " + std::to_string(status);
  const std::string record = station.PathOf(".vortane-journal-");
  for (const auto& left : station.HiddenEntries()) {
    // Only a journal entry itself is excused, and only after status 1; a slash behind the prefix
    // means something inside a directory, which is still reported.
    if (status == 1 && left.rfind(record, 0) == 0 &&
        left.find('/', record.size()) == std::string::npos) {
      continue;
    }
    return "left behind: " + left;
  }
  for (const auto& path : station.Files().OutsideWrites()) return "wrote outside: " + path;
  return "";
}

// DATA.001 passes as a message and DATA0.IDX as an index. The length is tested first, so no substr
// starts past the end.
bool IsMessageDirectoryFile(const std::string& name) {
  const bool message = name.size() == 8 && name.substr(0, 5) == "DATA." && IsDigits(name.substr(5));
  const bool index = name.size() == 9 && name.substr(0, 4) == "DATA" &&
                     IsDigits(name.substr(4, 1)) && name.substr(5) == ".IDX";
  return message || index;
}

std::string CheckMessageDirectory(ConfinedStation& station) {
  for (const auto& name : station.Names("BBS/DATA")) {
    if (!IsMessageDirectoryFile(name)) return "unexpected file BBS/DATA/" + name;
  }
  return "";
}

bool AnyMessageFiled(ConfinedStation& station) {
  for (const auto& name : station.Names("BBS/DATA")) {
    // Index names have nine characters, so the length alone keeps them out.
    if (name.size() == 8 && name.substr(0, 5) == "DATA.") return true;
  }
  return false;
}

}  // namespace vortane::fuzzing
