#pragma once

#include <string>

#include "run/run_sequence.h"
#include "support/temp_station.h"

namespace vortane::testing {

// Lines joined with CR LF after each.
inline std::string CrLf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// One capture-file message in the usual header order.
inline std::string CaptureMessage(const std::string& sender, const std::string& subject,
                                  std::initializer_list<std::string> body) {
  std::string text =
      CrLf({"From    : " + sender + " QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
            "Msgid   : 4711_QB1BBS", "Subject : " + subject, "Path    : QB1BBS"});
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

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
