#include "textio/station_files.h"

#include "textio/file_names.h"
#include "textio/values.h"

namespace vortane {
namespace {

// The name of a run's own file beside its capture: ZELT<area> or, without an
// area word, VORTANE, and the extension.
std::string RunFileName(std::string_view area_word, std::string_view extension) {
  if (area_word.empty()) return "VORTANE" + std::string(extension);
  return "ZELT" + std::string(area_word) + std::string(extension);
}

// The area word of the runs the key serves, or "" when no run's word
// matches it: a word is upper case, without spaces or a dot, and short
// enough for its capture file's name.
std::string AreaWordOf(const std::string& key) {
  std::string word = key;
  while (!word.empty() && word.back() == ' ') word.pop_back();
  if (word.empty() || word.size() > 4 || word.find_first_of(" .") != std::string::npos ||
      VisibleName(word) != word || AreaKey(word) != key) {
    return std::string();
  }
  return word;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIndexName(std::string_view name, std::string_view word) {
  return name.size() == word.size() + 5 && IsDigit(name[word.size()]) &&
         name == IndexFileName(word, name[word.size()]);
}

// The report and reject file of a run with the area's word, or of a run
// without one when the area is DATA; the counter is only replaced.
bool IsStationFileOf(std::string_view name, const std::string& word, StationWrite write) {
  if (name == ReportFileName(word) || name == RejectFileName(word)) return true;
  if (word == kUnnamedArea && (name == ReportFileName("") || name == RejectFileName(""))) {
    return true;
  }
  return write == StationWrite::kReplace && name == CounterFileName(word);
}

bool IsMessageDirectoryFileOf(std::string_view name, const std::string& word, StationWrite write) {
  return IsIndexName(name, word) ||
         (write == StationWrite::kReplace && MessageFileNumber(name, word).has_value());
}

}  // namespace

std::string CaptureFileName(std::string_view area_word) { return RunFileName(area_word, ".MSG"); }

std::string ReportFileName(std::string_view area_word) { return RunFileName(area_word, ".OUT"); }

std::string RejectFileName(std::string_view area_word) { return RunFileName(area_word, ".REJ"); }

std::string CounterFileName(std::string_view area) { return "LAST" + std::string(area); }

std::string IndexFileName(std::string_view area, char hundreds_digit) {
  return JoinText({area, std::string_view(&hundreds_digit, 1), ".IDX"});
}

std::string MessageFileName(std::string_view directory, std::string_view area,
                            std::string_view number_extension) {
  return JoinText({directory, area, number_extension});
}

std::optional<int> MessageFileNumber(std::string_view name, std::string_view area) {
  if (name.size() != area.size() + 4 || !name.starts_with(area) || name[area.size()] != '.') {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : name.substr(area.size() + 1)) {
    if (!IsDigit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string AreaKey(std::string_view text) { return LeftPart(JoinText({text, "   "}), 4); }

bool IsFileARunWrites(const StationPlaces& places, const std::string& host_directory,
                      std::string_view host_name, StationWrite write) {
  // Only an entry a run sees by its name is one it writes.
  const std::string name = VisibleName(host_name);
  if (name.empty()) return false;
  const bool in_station = host_directory == places.station;
  if (in_station && name == kErrorLogName) return true;
  for (const StationPlaces::Area& area : places.areas) {
    const std::string word = AreaWordOf(area.key);
    if (word.empty()) continue;
    if (in_station && IsStationFileOf(name, word, write)) return true;
    if (host_directory == area.host_directory && IsMessageDirectoryFileOf(name, word, write)) {
      return true;
    }
  }
  return false;
}

}  // namespace vortane
