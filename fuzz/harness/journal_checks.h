#pragma once

#include <string>
#include <string_view>

#include "support/confined_station.h"

namespace vortane::fuzzing {

using testing::ConfinedStation;

// The lines of the bytes, each given the check it lacks: mutated payloads
// still read as whole, checked lines. A last line without its line end
// stays torn.
std::string SealLines(std::string_view bytes);

// What must hold of the reading of any journal: only whole, checked lines
// are trusted, and reading just those again gives the same contents; a
// batch counts only with its commit line, at most two are open, and each
// names only hidden copies and bare station file names; what was read
// reads back the same when a run writes it again.
std::string CheckJournalReading(std::string_view journal);

// The journal planted beside the capture file of a scratch station, with
// the hidden copies its open batches name, and a whole run there: it ends
// with an exit status of its own, touches nothing outside the station,
// changes neither the setup file nor the capture, and leaves no file that
// neither was planted nor is a station file a run writes.
std::string CheckPlantedJournalRun(ConfinedStation& station, std::string_view journal);

}  // namespace vortane::fuzzing
