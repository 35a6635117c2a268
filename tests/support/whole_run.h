#pragma once

#include <string>

#include "run/run_sequence.h"
#include "support/capture_text.h"
#include "support/temp_station.h"

namespace vortane::testing {

// A station with a setup file naming area DATA in BBS\DATA\ (limit 499) and
// area SALE in BBS\SALE\ (limit 199).
class WholeRun : public TempStation {
 public:
  WholeRun() {
    WriteFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "", "DATA BBS\\DATA\\", "500",
                                   "SALE BBS\\SALE\\", "1"}));
    MakeDirectory("BBS/DATA");
    MakeDirectory("BBS/SALE");
  }
  int Run(const std::string& command_line = "") {
    Host host = MakeHost();
    return RunVortane(host, command_line);
  }
  int Run(HostFiles& files, const std::string& command_line = "") {
    Host host = MakeHost(files);
    return RunVortane(host, command_line);
  }
};

}  // namespace vortane::testing
