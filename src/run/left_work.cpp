/*
 * Runs the recovery of the station and tells the user what came of it. FinishLeftWork reads the
 * areas from the setup, has RecoverStationOfAreas do the recovery, then shows the notices and
 * raises if a journal was refused. During the recovery AreaFiles answers whether a file named by a
 * journal is one that a run writes.
 */
#include "run/left_work.h"

#include "base/failure.h"
#include "run/setup_file.h"
#include "state/console.h"

namespace vortane {
namespace {

// The files a run writes in the areas' directories, whose host directories
// are found when a journal first asks.
class AreaFiles final : public RunWrittenFiles {
 public:
  AreaFiles(DirectoryLookUp& look_up, const std::vector<SetupArea>& areas)
      : look_up_(look_up), areas_(areas) {}

  bool IsWritten(const std::string& station, const std::string& host_directory,
                 std::string_view host_name, JournaledWrite write) override {
    // An empty station marks the directories as not yet looked up. The first call fills them in
    // for all later ones, and an area whose directory cannot be found is left out.
    if (places_.station.empty()) {
      places_.station = station;
      for (const SetupArea& area : areas_) {
        std::string directory;
        if (look_up_.HostDirectoryOf(area.message_directory, &directory)) {
          places_.areas.push_back({area.key, directory});
        }
      }
    }
    return IsFileARunWrites(
        places_, host_directory, host_name,
        write == JournaledWrite::kAppend ? StationWrite::kAppend : StationWrite::kReplace);
  }

 private:
  DirectoryLookUp& look_up_;
  const std::vector<SetupArea>& areas_;
  StationPlaces places_;
};

}  // namespace

void RecoverStationOfAreas(HostFiles& host, TextFiles& files, const std::vector<SetupArea>& areas,
                           RecoveryOutcome& outcome) {
  std::vector<std::string> message_directories;
  for (const SetupArea& area : areas) {
    // An area without a message directory adds none here, but AreaFiles below still gets it with
    // the others.
    if (!area.message_directory.empty()) message_directories.push_back(area.message_directory);
  }
  AreaFiles written(files.Names(), areas);
  RecoverStation(host, files.Names(), message_directories, written, outcome);
}

void FinishLeftWork(RunState& state) {
  const std::vector<SetupArea> areas = SetupAreas(state);
  RecoveryOutcome outcome;
  RecoverStationOfAreas(state.host.files, state.files, areas, outcome);
  // The copy for a batch job gets the program's name from the console.
  for (const std::string& notice : outcome.notices) {
    WriteConsole(state, "vortane: " + notice, true);
    CopyFailureMessage(state, notice);
  }
  // The notices are already out by now, and the refusal is shown and copied before the raise,
  // which ends this function.
  if (!outcome.refused_name.empty()) {
    const std::string message =
        outcome.refused_name + " is no journal of this program (" + outcome.refused_reason +
        "); nothing was done. Remove " +
        (outcome.remove_name == outcome.refused_name ? std::string("it") : outcome.remove_name) +
        ", and the next run files as usual.";
    WriteConsole(state, "vortane: " + message, true);
    CopyFailureMessage(state, message);
    RaiseFailure(kPathFileAccessError, outcome.refused_name);
  }
}

}  // namespace vortane
