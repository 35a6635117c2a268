#include "run/journal_names_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "store/own_names.h"

namespace vortane {

void CheckJournalNames(HostFiles& host, StationCheck& check) {
  std::string station;
  std::vector<std::string> names;
  if (host.WorkingDirectory(&station) != 0 || host.ListDirectory(station, &names) != 0) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    HostStat stat;
    if (CaptureOfJournal(name).empty() || host.StatEntry(station + "/" + name, &stat) != 0 ||
        !stat.is_regular || stat.links < 2) {
      continue;
    }
    // Copied and renamed into place under the station's lock, the journal
    // is this station's alone; the copy keeps the old file.
    check.AddFinding(name,
                     "the journal has " + std::to_string(stat.links) +
                         " names, another station's files share it",
                     "give this station its own, while no run goes: cd '" + station +
                         "' && flock . sh -c 'cp -p " + name + " " + name + ".own && mv " + name +
                         ".own " + name + "' (BACKUP in vortane(1))");
  }
}

}  // namespace vortane
