#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// What a check of the station found: one line per finding, in the words the
// failure of a run would have and with the remedy; a line per area that a
// run would serve.
struct StationCheck {
  std::vector<std::string> lines;
  int findings = 0;

  // One finding: the file, the words of the failure, the remedy after "--".
  void AddFinding(const std::string& file, const std::string& words, const std::string& remedy) {
    lines.push_back(file + ": " + words + " -- " + remedy);
    ++findings;
  }
};

// Reads HALDREN.CFG and checks, in the current directory and without
// writing, deleting or locking anything, what a run with this command line
// would need; every area of the setup file when the command line names none.
StationCheck CheckStation(HostFiles& files, std::string_view command_line);

// The refusal of a run as root (effective user 0) in a station directory
// that belongs to another user, which would leave files that user cannot
// replace, or of a run as a user who may not write in the station directory,
// which could file nothing; "" when the run may go. command is how the run
// was started.
bool RefusesStationUser(long effective_user, long station_owner, bool may_write_station);
std::string StationUserRefusal(long effective_user, long station_owner,
                               const std::string& owner_name, bool may_write_station,
                               const std::string& command);

}  // namespace vortane
