#include "textio/file_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::size_t kStandardNameLimit = 129;
constexpr std::size_t kBaseLimit = 8;
constexpr std::size_t kExtensionLimit = 3;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

constexpr bool IsForbidden(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// IsForbidden of every byte, looked up once a byte.
constexpr std::array<bool, 256> kForbidden = [] {
  std::array<bool, 256> forbidden{};
  for (std::size_t c = 0; c < forbidden.size(); ++c) {
    forbidden[c] = IsForbidden(static_cast<unsigned char>(c));
  }
  return forbidden;
}();

// The standard form of one part that is neither "." nor "..", written over
// the text given; false when the part is not a valid name. The case of its
// letters stays as it is.
bool StandardPartInto(std::string_view part, bool* wildcard, std::string& standard) {
  standard.clear();
  if (part.empty() || part[0] == '.') return false;
  // Made in place and assigned once: a standard part is at most 8.3.
  std::array<char, kBaseLimit + 1 + kExtensionLimit> made;
  std::size_t size = 0;
  std::size_t base_size = 0;
  std::size_t extension_size = 0;
  bool in_extension = false;
  for (const char c : part) {
    if (kForbidden[static_cast<unsigned char>(c)]) return false;
    if (IsWildcard(c)) *wildcard = true;
    if (c == '.') {
      if (in_extension) return false;  // a second dot, written or inserted
      in_extension = true;
      continue;
    }
    if (!in_extension && base_size == kBaseLimit) in_extension = true;
    if (!in_extension) {
      made[size++] = c;
      ++base_size;
    } else if (extension_size < kExtensionLimit) {
      if (extension_size == 0) made[size++] = '.';
      made[size++] = c;
      ++extension_size;
    }
  }
  standard.assign(made.data(), size);
  return true;
}

// The standard form of one upper-case part that is neither "." nor "..",
// or nothing when the part is not a valid name.
std::optional<std::string> StandardPart(std::string_view part, bool* wildcard) {
  std::string standard;
  if (!StandardPartInto(part, wildcard, standard)) return std::nullopt;
  return standard;
}

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (const auto& part : parts) {
    joined += part;
    joined += separator;
  }
  return joined;
}

std::map<char, std::string>& DriveMappings() {
  static std::map<char, std::string> mappings;
  return mappings;
}

// The host directory a drive letter of a name stands for, or nullptr.
const std::string* MappedDrive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return nullptr;
  const std::string upper = UpperCase(name.substr(0, 1));
  const auto found = DriveMappings().find(upper[0]);
  return found == DriveMappings().end() ? nullptr : &found->second;
}

// The name after its drive, upper case; raises 68 for a drive other than C:
// that is not mapped.
std::string PathAfterDrive(std::string_view name) {
  std::string upper = UpperCase(name);
  if (upper.size() >= 2 && upper[1] == ':') {
    if (upper[0] != 'C' && MappedDrive(name) == nullptr) RaiseFailure(kDeviceUnavailable);
    upper.erase(0, 2);
  }
  return upper;
}

}  // namespace

void MapDrive(char letter, std::string host_directory) {
  if (!host_directory.ends_with('/')) host_directory += '/';
  DriveMappings()[UpperCase(std::string(1, letter))[0]] = std::move(host_directory);
}

void ForgetDriveMappings() { DriveMappings().clear(); }

bool IsRelativeName(std::string_view name) {
  if (MappedDrive(name) != nullptr) return false;
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  return name.empty() || !IsSeparator(name[0]);
}

namespace {

// The parts of a path between its separators; a leading separator starts
// no part.
std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = !path.empty() && IsSeparator(path[0]) ? 1 : 0;
  while (true) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    parts.push_back(path.substr(start, end - start));
    if (end == path.size()) return parts;
    start = end + 1;
  }
}

// A directory part of a name: "." stays, ".." climbs out of the parts so far
// or, for a relative name, out of the working directory on the host.
void AddDirectoryPart(const std::string& part, bool relative, StandardName& result,
                      std::vector<std::string>& base_parts) {
  std::vector<std::string>& parts = result.directory_parts;
  if (part == ".") return;
  if (part != "..") {
    const auto standard = StandardPart(part, &result.has_wildcard);
    if (!standard) RaiseFailure(kBadFileName);
    parts.push_back(*standard);
  } else if (!parts.empty()) {
    parts.pop_back();
  } else if (relative && !base_parts.empty()) {
    base_parts.pop_back();
  } else {
    RaiseFailure(kBadFileName);
  }
}

// Counted as "C:\" and the parts of the name, not the host's own path.
void RefuseOverLongName(const StandardName& standard) {
  std::size_t counted = 3 + standard.bare_name.size();
  for (const auto& part : standard.directory_parts) counted += part.size() + 1;
  if (counted > kStandardNameLimit) RaiseFailure(kBadFileName);
}

}  // namespace

StandardName StandardizeName(std::string_view name, std::string_view working_directory) {
  const std::string path = PathAfterDrive(name);
  // A mapped drive's names lie below its host directory, "D:NAME" as
  // "D:\NAME"; ".." does not climb out of it.
  const std::string* const drive_directory = MappedDrive(name);
  const bool relative = drive_directory == nullptr && (path.empty() || !IsSeparator(path[0]));

  const std::vector<std::string> raw_parts = PathParts(path);
  StandardName result;
  std::vector<std::string> base_parts;
  const bool base_absolute = !relative || working_directory.empty() || working_directory[0] == '/';
  if (relative) base_parts = SplitHostPath(working_directory);
  for (std::size_t i = 0; i + 1 < raw_parts.size(); ++i) {
    AddDirectoryPart(raw_parts[i], relative, result, base_parts);
  }
  // The last part names the file itself: it must be a name.
  const auto bare = StandardPart(raw_parts.back(), &result.has_wildcard);
  if (!bare) RaiseFailure(kBadFileName);
  result.bare_name = *bare;

  const std::vector<std::string>& parts = result.directory_parts;
  RefuseOverLongName(result);

  if (drive_directory != nullptr) {
    result.base_directory = *drive_directory;
    result.host_directory = result.base_directory + JoinParts(parts, '/');
    result.text = UpperCase(name.substr(0, 2)) + "\\" + JoinParts(parts, '\\') + result.bare_name;
    return result;
  }
  result.base_directory = (base_absolute ? "/" : "") + JoinParts(base_parts, '/');
  result.host_directory = result.base_directory + JoinParts(parts, '/');
  result.text = "C:\\" + JoinParts(base_parts, '\\') + JoinParts(parts, '\\') + result.bare_name;
  return result;
}

std::size_t LastPartStart(std::string_view name) {
  for (std::size_t end = name.size(); end > 0; --end) {
    if (IsSeparator(name[end - 1])) return end;
  }
  return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

void StandardizeInDirectory(const StandardName& directory, std::string_view last_part,
                            StandardName* standard) {
  // Assigned in place, so that a standard name kept from step to step keeps
  // its room.
  standard->has_wildcard = directory.has_wildcard;
  // No forbidden byte, dot or wildcard is a letter: the part upper-cased
  // once it is taken is the part taken once it is upper-cased.
  if (!StandardPartInto(last_part, &standard->has_wildcard, standard->bare_name)) {
    RaiseFailure(kBadFileName);
  }
  UpperCaseInPlace(standard->bare_name);
  // A name kept from a step in the same directory has it already: the host
  // directory and the length of its base tell the parts too, which hold no
  // separator.
  if (standard->host_directory != directory.host_directory ||
      standard->base_directory.size() != directory.base_directory.size()) {
    standard->directory_parts = directory.directory_parts;
    standard->base_directory = directory.base_directory;
    standard->host_directory = directory.host_directory;
  }
  RefuseOverLongName(*standard);
  standard->text.assign(directory.text).append(standard->bare_name);
}

StandardName DirectoryOf(const StandardName& standard) {
  StandardName directory = standard;
  directory.text.resize(directory.text.size() - directory.bare_name.size());
  directory.bare_name.clear();
  directory.has_wildcard = std::any_of(
      directory.directory_parts.begin(), directory.directory_parts.end(),
      [](const std::string& part) { return part.find_first_of("*?") != std::string::npos; });
  return directory;
}

std::string VisibleName(std::string_view host_name) {
  std::string upper = UpperCase(host_name);
  bool wildcard = false;
  const auto standard = StandardPart(upper, &wildcard);
  if (!standard || wildcard || *standard != upper) return std::string();
  return upper;
}

namespace {

// A base name or extension padded with spaces to its width; a * fills the
// rest with ?.
std::string PaddedField(std::string_view field, std::size_t width) {
  std::string padded;
  for (const char c : field) {
    if (padded.size() == width) break;
    if (c == '*') {
      padded.append(width - padded.size(), '?');
      break;
    }
    padded += c;
  }
  padded.append(width - padded.size(), ' ');
  return padded;
}

std::string PaddedName(std::string_view bare) {
  const std::size_t dot = bare.find('.');
  const std::string_view base = bare.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : bare.substr(dot + 1);
  return PaddedField(base, kBaseLimit) + PaddedField(extension, kExtensionLimit);
}

}  // namespace

bool MatchesPattern(std::string_view bare_pattern, std::string_view bare_name) {
  const std::string pattern = PaddedName(bare_pattern);
  const std::string name = PaddedName(bare_name);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace vortane
