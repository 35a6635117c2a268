#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortane {

// The files a run writes, and where: all that a journal may name.
//
// A run files one area. Its word is one to four characters of a name, as its
// capture file ZELT<area>.MSG must be one (a run without an area word files
// area DATA from VORTANE.MSG), and the setup file's lines of that area give
// its message directory. In the station directory a run writes ERROR.LOG,
// the counter LAST<area>, the report ZELT<area>.OUT (VORTANE.OUT) and the
// reject file ZELT<area>.REJ (VORTANE.REJ); in the area's message directory
// the message files <area>.<nnn> and the index files <area><digit>.IDX. Of
// these it appends in place only to ERROR.LOG, the report, the reject file and
// the index files. Nothing else, HALDREN.CFG and the capture files included,
// is ever a run's to write.

inline constexpr const char* kSetupFileName = "HALDREN.CFG";
inline constexpr const char* kErrorLogName = "ERROR.LOG";
// The area of a run without an area word.
inline constexpr std::string_view kUnnamedArea = "DATA";

// The capture, report and reject file of a run with that area word; a run
// without one ("") has VORTANE.MSG, VORTANE.OUT and VORTANE.REJ.
std::string CaptureFileName(std::string_view area_word);
std::string ReportFileName(std::string_view area_word);
std::string RejectFileName(std::string_view area_word);
// LAST<area>.
std::string CounterFileName(std::string_view area);
// <area><digit>.IDX, the index file of the hundred of that digit.
std::string IndexFileName(std::string_view area, char hundreds_digit);
// <directory><area><number extension>, a message file.
std::string MessageFileName(std::string_view directory, std::string_view area,
                            std::string_view number_extension);
// The number of a message file's name <area>.<nnn>, or nullopt for any other.
std::optional<int> MessageFileNumber(std::string_view name, std::string_view area);

// How a setup file's line is matched to a run's area word: by its first four
// characters, padded with spaces.
std::string AreaKey(std::string_view text);

// An area as the setup file gives it: its key and its message directory as
// the setup file names it ("" the station directory).
struct SetupArea {
  std::string key;
  std::string message_directory;
};

// The host directories a run writes in: the station's, and each area's key
// with the host directory of its messages.
struct StationPlaces {
  struct Area {
    std::string key;
    std::string host_directory;
  };
  std::string station;
  std::vector<Area> areas;
};

enum class StationWrite { kReplace, kAppend };

// Whether a run writes the entry of that host name in that host directory,
// replacing it or appending to it in place. Host names are matched as a run
// sees them, upper-cased.
bool IsFileARunWrites(const StationPlaces& places, const std::string& host_directory,
                      std::string_view host_name, StationWrite write);

}  // namespace vortane
