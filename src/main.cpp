/*
 * Turns the program's arguments into one action: printing help or the version, reporting a usage
 * error, checking the station, or making a run. Check and run share their setup: the directories
 * are entered, then drives are mapped and hints printed, so that "." means the station directory
 * by the time its owner is looked up. The check leaves before the user test and before the clock,
 * key wait, station lock and console exist. A run bundles these with the file access into a Host,
 * and what RunVortane returns becomes the exit status.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/posix_station_lock.h"
#include "platform/process_console.h"
#include "platform/process_identity.h"
#include "platform/standard_error.h"
#include "platform/standard_streams.h"
#include "platform/system_clock.h"
#include "platform/terminal_key_wait.h"
#include "platform/working_directory.h"
#include "run/command_line.h"
#include "run/program_arguments.h"
#include "run/run_sequence.h"
#include "run/station_check.h"
#include "run/version_text.h"
#include "textio/file_names.h"

namespace {

// Help sends this to standard output, a usage error to standard error. The exit statuses listed
// are returned from several places, so a change to one of them must be made here too.
constexpr const char* kUsage =
    "usage: vortane [-C DIR] [-q] [--drive X=DIR]... [/AREA] [/O X]\n"
    "       vortane --check [-C DIR] [--drive X=DIR]... [/AREA]\n"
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
    "  --check  check HALDREN.CFG and the files a run needs (every area without\n"
    "           /AREA), touching nothing: one line per finding, and with a capture\n"
    "           file what a run would file, replace and set aside; exit 0 or 1\n"
    "  -q, --quiet  only failures and the final line\n"
    "  --drive X=DIR  names on drive X: of HALDREN.CFG lie below DIR\n"
    "  /O X     append the report to the earlier one instead of replacing it; it\n"
    "           is only seen with a space after the O, so put any word after it:\n"
    "           with /O at the end of the line the report is replaced\n"
    "\n"
    "One run at a time per station directory: a run that finds another one\n"
    "busy there waits up to 60 seconds, then ends touching no file (exit 75).\n"
    "\n"
    "Exit status: 0 done (or no capture file), 1 failed (see ERROR.LOG),\n"
    "2 HALDREN.CFG missing or without an entry for the area (with a capture\n"
    "file), 64 usage error, 66 DIR cannot be entered, 75 station busy, 77 run\n"
    "as root in another user's station (or as a user who may not write in\n"
    "it), 255 bad area name, station\n"
    "directory that cannot be locked, or what an ended run left that cannot\n"
    "be finished (the message names the file).\n";

int ShowUsageError(const std::string& problem) {
  vortane::WriteErrorLine("vortane: " + problem);
  std::fflush(stderr);
  std::fputs(kUsage, stderr);
  return vortane::kExitUsageError;
}

// How the program was started, for a line the operator can run instead.
std::string CommandAsStarted(const std::vector<std::string>& arguments) {
  std::string command = "vortane";
  for (const std::string& argument : arguments) {
    // An empty argument is quoted as well, since it would otherwise vanish from the line. For
    // example, -C and "my dir" give: vortane -C 'my dir'.
    const bool plain =
        !argument.empty() && argument.find_first_of(" '\"\\$*?") == std::string::npos;
    command += plain ? " " + argument : " '" + argument + "'";
  }
  return command;
}

// The status follows the number of findings, not the number of lines, so a check can print lines
// and still end with 0.
int CheckTheStation(vortane::HostFiles& files, const std::string& command_line) {
  const vortane::StationCheck check = vortane::CheckStation(files, command_line);
  for (const std::string& line : check.lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return check.findings == 0 ? 0 : vortane::kExitCheckFound;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything opens a file: POSIX hands out the lowest free descriptor, so with
  // standard output closed a station file could become descriptor 1 and receive printed text.
  vortane::OpenClosedStandardStreams();
  const std::vector<std::string> given(argv + 1, argv + argc);
  const vortane::ProgramArguments arguments = vortane::ReadProgramArguments(given);
  // Help, version and usage errors return before a directory is entered, so they work even when
  // the one named does not exist.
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
    case vortane::ProgramAction::kCheck:
      break;
  }
  // Taken in the order given; the first failure ends the program. The result is an error number
  // for strerror, with 0 for success.
  for (const std::string& directory : arguments.directories) {
    if (const int error = vortane::EnterDirectory(directory); error != 0) {
      vortane::WriteErrorLine("vortane: cannot enter the station directory " + directory + ": " +
                              std::strerror(error));
      return vortane::kExitNoStationDirectory;
    }
  }
  // The mapping is handed to no object, so it must be made before the check or run looks up names
  // on these drives.
  for (const vortane::DriveMapping& drive : arguments.drives) {
    vortane::MapDrive(drive.letter, drive.host_directory);
  }
  // Hints stop nothing, and they appear even with the quiet option, which is not consulted here.
  for (const std::string& hint : vortane::CommandLineHints(arguments.command_line)) {
    vortane::WriteErrorLine("vortane: hint: " + hint, vortane::kPriorityWarning);
  }
  vortane::PosixHostFiles files;
  // Returning here lets a user whom the test below would refuse still check the station.
  if (arguments.action == vortane::ProgramAction::kCheck) {
    return CheckTheStation(files, arguments.command_line);
  }
  // Before anything is touched: root would leave files the station's own
  // user cannot replace.
  // The user database is read only for a refusal's text.
  const long owner = vortane::OwnerOf(".");
  const long user = vortane::EffectiveUserId();
  const bool may_write = vortane::MayWrite(".");
  if (vortane::RefusesStationUser(user, owner, may_write)) {
    // The command is rebuilt from the arguments as given, not as parsed, so that options keep
    // their order and spelling.
    vortane::WriteErrorLine("vortane: " +
                            vortane::StationUserRefusal(user, owner, vortane::UserNameOf(owner),
                                                        may_write, CommandAsStarted(given)));
    return vortane::kExitNotStationUser;
  }
  vortane::SystemClock clock;
  vortane::TerminalKeyWait key_wait;
  vortane::PosixStationLock station_lock;
  int status = 0;
  {
    // The inner block ends the console's life before the last flush, so output still written as it
    // is destroyed is flushed too. The host is declared after the console and so is destroyed
    // before it.
    auto console = vortane::MakeProcessConsole(arguments.quiet);
    vortane::Host host{files, *console, clock, key_wait, station_lock};
    status = vortane::RunVortane(host, arguments.command_line);
  }
  std::fflush(stdout);
  return status;
}
