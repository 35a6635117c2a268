#pragma once

#include <string>
#include <string_view>

namespace vortane {

// A name in standard form and where it lies on the host.
struct StandardName {
  std::string text;            // "C:\DIR\NAME.EXT": upper case, drive and full path
  std::string host_directory;  // host path of the directory, ends in "/"
  std::string bare_name;       // last part, "NAME.EXT"
  bool has_wildcard = false;
};

// Puts a name into standard form: raises 64 for a bad name, 68 for a drive
// other than C:. working_directory is the host path of the current directory.
StandardName StandardizeName(std::string_view name, std::string_view working_directory);

// DOS matching of * and ? on the base name and extension of a bare name.
bool MatchesPattern(std::string_view bare_pattern, std::string_view bare_name);

}  // namespace vortane
