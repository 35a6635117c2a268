#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/confined_station.h"

namespace vortane::fuzzing {

using testing::ConfinedStation;

// The lines of a file as the file layer reads them, up to the end of its
// data or to the failure that ended the reading.
struct LinesRead {
  std::vector<std::string> lines;
  int failure = 0;
};

LinesRead ReadLines(ConfinedStation& station, const std::string& name);

// Only a line too long for a text ends the reading early. Lines hold no
// byte 0 and no end-of-file mark, and a CR only right after an LF.
std::string CheckLines(const LinesRead& read);

// The lines of the bytes must not depend on where the reader's buffer ends:
// read once from the start of a file and once behind lines that bring the
// end of the first buffer to a place within the first 256 bytes.
std::string CheckLinesAcrossTheBuffer(ConfinedStation& station, std::string_view bytes,
                                      const LinesRead& alone);

}  // namespace vortane::fuzzing
