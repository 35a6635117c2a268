#pragma once

#include <string>
#include <vector>

namespace vortane {

// What the process was asked to do.
enum class ProgramAction { kRun, kCheck, kShowHelp, kShowVersion, kUsageError };

// A DOS drive of the setup file's names and the host directory it stands for.
struct DriveMapping {
  char letter = 'C';
  std::string host_directory;
};

// The process's arguments: leading options in the usual form, then the
// station's own command line.
struct ProgramArguments {
  ProgramAction action = ProgramAction::kRun;
  std::vector<std::string> directories;  // -C DIR, entered in their order
  std::vector<DriveMapping> drives;      // --drive X=DIR
  bool quiet = false;                    // -q: failures and the final line only
  std::string command_line;              // the remaining arguments joined by single spaces
  std::string problem;                   // why the arguments are a usage error
};

// Exit statuses of the process beyond the ends of a run.
inline constexpr int kExitCheckFound = 1;
inline constexpr int kExitUsageError = 64;
inline constexpr int kExitNoStationDirectory = 66;
inline constexpr int kExitNotStationUser = 77;

// Options are read while an argument begins with "-": -h/--help,
// -V/--version, -C DIR (-CDIR, --directory=DIR, --directory DIR), --check,
// -q/--quiet, --drive X=DIR (--drive=X=DIR); "--" ends them; any other is a
// usage error.
ProgramArguments ReadProgramArguments(const std::vector<std::string>& arguments);

}  // namespace vortane
