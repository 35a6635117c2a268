#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/posix_station_lock.h"
#include "platform/process_console.h"
#include "platform/standard_streams.h"
#include "platform/system_clock.h"
#include "platform/terminal_key_wait.h"
#include "platform/working_directory.h"
#include "run/program_arguments.h"
#include "run/run_sequence.h"
#include "run/version_text.h"

namespace {

constexpr const char* kUsage =
    "usage: vortane [-C DIR] [/AREA] [/O X]\n"
    "       vortane -h | --help\n"
    "       vortane -V | --version\n"
    "\n"
    "Files the messages of the capture file ZELT<AREA>.MSG (VORTANE.MSG without\n"
    "an area) as numbered message files in the area's message directory named in\n"
    "HALDREN.CFG, keeps LAST<AREA> and the index files, writes the report\n"
    "ZELT<AREA>.OUT (VORTANE.OUT) and deletes the capture file. Failures are\n"
    "recorded in ERROR.LOG; the next run files only what was not yet filed.\n"
    "All station files have CR LF line ends: a HALDREN.CFG with LF line ends\n"
    "gives failure 62 (convert it with unix2dos).\n"
    "\n"
    "  -C DIR, --directory=DIR  run in the station directory DIR\n"
    "  /O X     append the report to the earlier one instead of replacing it; it\n"
    "           is only seen with a space after the O, so put any word after it:\n"
    "           with /O at the end of the line the report is replaced\n"
    "\n"
    "One run at a time per station directory: a run that finds another one\n"
    "busy there waits up to 60 seconds, then ends touching no file (exit 75).\n"
    "\n"
    "Exit status: 0 done (or no capture file), 1 failed (see ERROR.LOG),\n"
    "2 HALDREN.CFG missing or without an entry for the area, 64 usage error,\n"
    "66 DIR cannot be entered, 75 station busy, 255 bad area name or station\n"
    "directory that cannot be locked.\n";

int ShowUsageError(const std::string& problem) {
  std::fprintf(stderr, "vortane: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return vortane::kExitUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  vortane::OpenClosedStandardStreams();
  const vortane::ProgramArguments arguments =
      vortane::ReadProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (arguments.action) {
    case vortane::ProgramAction::kShowHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case vortane::ProgramAction::kShowVersion:
      std::printf("vortane %s (%s)\n", VORTANE_VERSION, vortane::kVersionText);
      return 0;
    case vortane::ProgramAction::kUsageError:
      return ShowUsageError(arguments.problem);
    case vortane::ProgramAction::kRun:
      break;
  }
  for (const std::string& directory : arguments.directories) {
    if (const int error = vortane::EnterDirectory(directory); error != 0) {
      std::fprintf(stderr, "vortane: cannot enter the station directory %s: %s\n",
                   directory.c_str(), std::strerror(error));
      return vortane::kExitNoStationDirectory;
    }
  }
  vortane::PosixHostFiles files;
  vortane::SystemClock clock;
  vortane::TerminalKeyWait key_wait;
  vortane::PosixStationLock station_lock;
  int status = 0;
  {
    auto console = vortane::MakeProcessConsole();
    vortane::Host host{files, *console, clock, key_wait, station_lock};
    status = vortane::RunVortane(host, arguments.command_line);
  }
  std::fflush(stdout);
  return status;
}
