#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vortane {

// A name in standard form and where it lies on the host.
struct StandardName {
  // "C:\DIR\NAME.EXT": upper case, drive and full path. A relative name
  // keeps the host path of the working directory as it stands.
  std::string text;
  std::string host_directory;  // host path of the directory, ends in "/"
  std::string bare_name;       // last part, "NAME.EXT"
  bool has_wildcard = false;
  // host_directory split in two: a host path taken as it stands (the root,
  // or the working directory and what ".." left of it), ends in "/", and
  // the standard-form directory parts below it, which the host may spell
  // in another case.
  std::string base_directory;
  std::vector<std::string> directory_parts;
};

// Puts a name into standard form: raises 64 for a bad name, 68 for a drive
// other than C: that is not mapped. working_directory is the host path of the current directory
// (used only for a relative name).
StandardName StandardizeName(std::string_view name, std::string_view working_directory);

// Where a name's last part begins: after its last separator, or after its
// drive when it has none. What comes before it names the directory, whatever
// the last part is.
std::size_t LastPartStart(std::string_view name);
// The standard form of a name whose directory is known in standard form: the
// directory as StandardizeName gives it for a name in it, with an empty bare
// name and has_wildcard of its own parts. Raises 64 as StandardizeName does.
void StandardizeInDirectory(const StandardName& directory, std::string_view last_part,
                            StandardName* standard);
// The directory of a standard name, as StandardizeInDirectory takes it.
StandardName DirectoryOf(const StandardName& standard);

// Gives a DOS drive of the names a host directory (an absolute host path) as
// its root; C: stays the host root unless it is mapped. For the process.
void MapDrive(char letter, std::string host_directory);
void ForgetDriveMappings();

// Whether the name is taken relative to the current directory.
bool IsRelativeName(std::string_view name);

// The name a host directory entry is seen under: its upper-case form when
// that is a valid 8.3 name without wildcards, else "" (the entry is hidden).
std::string VisibleName(std::string_view host_name);

// DOS matching of * and ? on the base name and extension of a bare name.
bool MatchesPattern(std::string_view bare_pattern, std::string_view bare_name);

}  // namespace vortane
