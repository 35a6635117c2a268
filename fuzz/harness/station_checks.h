#pragma once

#include <initializer_list>
#include <string>

#include "support/confined_station.h"

namespace vortane::fuzzing {

using testing::ConfinedStation;

// Station call, four lines for other programs, then area DATA (in the
// directory BBS\DATA) with 199 messages, so that numbers wrap and index
// files fill early.
extern const std::string kSetupFile;
// Two small messages.
extern const std::string kTwoMessages;

// The station every whole-run target starts from, the capture file aside.
void LayStation(ConfinedStation& station);

// What every run leaves, whatever its input: an exit status among those
// allowed, no hidden temporary file, nothing written outside the station.
// A failed run keeps its progress record for the next run.
std::string CheckRunEnd(ConfinedStation& station, int status, std::initializer_list<int> allowed);

// Message files DATA.nnn and index files DATAn.IDX, nothing else.
bool IsMessageDirectoryFile(const std::string& name);
std::string CheckMessageDirectory(ConfinedStation& station);
bool AnyMessageFiled(ConfinedStation& station);

}  // namespace vortane::fuzzing
