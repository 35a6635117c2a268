#include "textio/station_files.h"

#include "textio/file_names.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kErrorLogName = "ERROR.LOG";
constexpr std::string_view kUnnamedArea = "DATA";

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

// <area>.<nnn>
bool IsMessageName(std::string_view name, std::string_view word) {
  if (name.size() != word.size() + 4 || !name.starts_with(word) || name[word.size()] != '.') {
    return false;
  }
  const std::string_view number = name.substr(word.size() + 1);
  return IsDigit(number[0]) && IsDigit(number[1]) && IsDigit(number[2]);
}

// <area><digit>.IDX
bool IsIndexName(std::string_view name, std::string_view word) {
  return name.size() == word.size() + 5 && name.starts_with(word) && IsDigit(name[word.size()]) &&
         name.ends_with(".IDX");
}

bool IsStationFileOf(std::string_view name, const std::string& word, StationWrite write) {
  if (name == JoinText({"ZELT", word, ".OUT"}) || name == JoinText({"ZELT", word, ".REJ"})) {
    return true;
  }
  if (word == kUnnamedArea && (name == "VORTANE.OUT" || name == "VORTANE.REJ")) return true;
  return write == StationWrite::kReplace && name == JoinText({"LAST", word});
}

bool IsMessageDirectoryFileOf(std::string_view name, const std::string& word, StationWrite write) {
  return IsIndexName(name, word) || (write == StationWrite::kReplace && IsMessageName(name, word));
}

}  // namespace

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
