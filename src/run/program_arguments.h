#pragma once

#include <string>
#include <vector>

namespace vortane {

// What the process was asked to do.
enum class ProgramAction { kRun, kShowHelp, kShowVersion, kUsageError };

// The process's arguments: leading options in the usual form, then the
// station's own command line.
struct ProgramArguments {
  ProgramAction action = ProgramAction::kRun;
  std::vector<std::string> directories;  // -C DIR, entered in their order
  std::string command_line;              // the remaining arguments joined by single spaces
  std::string problem;                   // why the arguments are a usage error
};

// Exit statuses of the process beyond the ends of a run.
inline constexpr int kExitUsageError = 64;
inline constexpr int kExitNoStationDirectory = 66;

// Options are read while an argument begins with "-": -h/--help,
// -V/--version, -C DIR (-CDIR, --directory=DIR, --directory DIR), "--" ends
// them; any other is a usage error.
ProgramArguments ReadProgramArguments(const std::vector<std::string>& arguments);

}  // namespace vortane
