#include "textio/host_names.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <utility>

#include "base/failure.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr HostError kNotThere{ENOENT};
// Directory names kept in standard form; a run names only a few.
constexpr std::size_t kKnownDirectoryNames = 64;

bool HasWildcard(std::string_view part) {
  return part.find_first_of("*?") != std::string_view::npos;
}

// Host entries seen under the given upper-case name, other than the name
// itself, in a fixed order. The listing is keyed by the upper-cased names.
std::vector<std::string> CaseVariants(const HostListing& listing, const std::string& visible) {
  std::vector<std::string> variants;
  const auto [first, last] = listing.equal_range(visible);
  for (auto entry = first; entry != last; ++entry) {
    const std::string& name = entry->second.host_name;
    if (name != visible && VisibleName(name) == visible) variants.push_back(name);
  }
  std::sort(variants.begin(), variants.end());
  return variants;
}

}  // namespace

HostError HostNames::Standardize(std::string_view name, StandardName* standard) {
  if (IsRelativeName(name) && working_directory_.empty()) {
    if (const HostError error = ErrorOf(host_.WorkingDirectory(&working_directory_))) {
      working_directory_.clear();
      *standard = StandardizeName(name, "/");  // the name's own failures come first
      return error;
    }
  }
  // A file's directory is put in standard form once; each step does only the
  // name's last part.
  const std::size_t last_part = LastPartStart(name);
  const std::string_view directory_name = name.substr(0, last_part);
  // Most often the directory of the name standardized before.
  if (last_directory_ == nullptr || last_directory_->first != directory_name) {
    const auto known = standard_directories_.find(directory_name);
    last_directory_ = known == standard_directories_.end() ? nullptr : &*known;
  }
  if (last_directory_ != nullptr) {
    StandardizeInDirectory(last_directory_->second, name.substr(last_part), standard);
    return {};
  }
  *standard = StandardizeName(name, IsRelativeName(name) ? working_directory_ : "");
  if (standard_directories_.size() >= kKnownDirectoryNames) standard_directories_.clear();
  last_directory_ = &*standard_directories_.emplace(directory_name, DirectoryOf(*standard)).first;
  return {};
}

const StandardName& HostNames::StandardFormOf(std::string_view name, HostError* error) {
  ++name_uses_;
  *error = {};
  for (KnownName& known : known_names_) {
    if (!known.name.empty() && known.name == name) {
      known.last_used = name_uses_;
      return known.standard;
    }
  }
  KnownName& slot = *std::min_element(
      known_names_.begin(), known_names_.end(),
      [](const KnownName& a, const KnownName& b) { return a.last_used < b.last_used; });
  // Kept only once it is made: a bad name raises, and a relative name may
  // lack its working directory.
  slot.name.clear();
  slot.last_used = name_uses_;
  *error = Standardize(name, &slot.standard);
  if (!*error) slot.name = name;
  return slot.standard;
}

HostError HostNames::ResolveDirectory(const StandardName& standard, std::string* directory) {
  if (standard.directory_parts.empty()) {
    *directory = standard.base_directory;
    return {};
  }
  // The host directory of a standard name is its base and its parts, which
  // hold no separator: with the length of the base it tells both.
  const std::string& key = standard.host_directory;
  const std::size_t base_size = standard.base_directory.size();
  if (const auto known = resolved_directories_.find(key);
      known != resolved_directories_.end() && known->second.base_size == base_size) {
    *directory = known->second.host_path;
    return {};
  }
  std::string resolved = standard.base_directory;
  for (const auto& part : standard.directory_parts) {
    if (HasWildcard(part)) return kNotThere;
    std::string host_name;
    HostStat stat;
    if (const HostError error =
            FindEntry(resolved, part, EntryKind::kDirectory, &host_name, &stat)) {
      return error;
    }
    resolved += host_name + "/";
  }
  // An answer given before for the host directory, from another base, is
  // replaced: what kept it no longer holds.
  const auto [entry, added] = resolved_directories_.try_emplace(key);
  if (!added) ++resolutions_;
  entry->second = {base_size, resolved};
  *directory = resolved;
  return {};
}

HostNames::NamePlace HostNames::PlaceOf(const StandardName& standard, HostError standard_error) {
  const auto slot =
      std::find_if(known_names_.begin(), known_names_.end(),
                   [&](const KnownName& known) { return &known.standard == &standard; });
  assert(slot != known_names_.end());
  KnownPlace& place = slot->place;
  const bool kept = keep_places_ && !standard_error && place.resolved_in == resolutions_ &&
                    place.base_size == standard.base_directory.size() &&
                    place.host_directory == standard.host_directory;
  if (kept) return {&place.directory, &place.folded, {}};
  place.resolved_in = 0;
  place.directory = standard.host_directory;
  const HostError error =
      standard_error ? standard_error : ResolveDirectory(standard, &place.directory);
  place.folded = place.directory;
  UpperCaseInPlace(place.folded);
  if (!error) {
    place.host_directory = standard.host_directory;
    place.base_size = standard.base_directory.size();
    place.resolved_in = resolutions_;
  }
  return {&place.directory, &place.folded, error};
}

HostError HostNames::FindEntry(const std::string& directory, const std::string& bare_name,
                               EntryKind kind, std::string* host_name, HostStat* stat) {
  const auto wanted = [kind](const HostStat& found) {
    if (kind == EntryKind::kAny) return true;
    return kind == EntryKind::kDirectory ? found.is_directory : found.is_regular;
  };
  // The exact upper-case name first: a large directory is listed only when
  // the host spells the name in another case.
  const HostError exact = ErrorOf(host_.Stat(directory + bare_name, stat));
  if (!exact && wanted(*stat)) {
    *host_name = bare_name;
    return {};
  }
  if (exact && !IsDirectoryMissing(exact)) return exact;
  const HostListing* names = nullptr;
  if (const HostError listed = ListNames(directory, &names)) return listed;
  for (const auto& variant : CaseVariants(*names, bare_name)) {
    const HostError spelled = ErrorOf(host_.Stat(directory + variant, stat));
    if (spelled && !IsDirectoryMissing(spelled)) return spelled;
    if (!spelled && wanted(*stat)) {
      *host_name = variant;
      return {};
    }
  }
  return kNotThere;
}

bool HostNames::FindFileToOpen(const std::string& directory, const std::string& bare_name,
                               OpenMode mode, std::string* host_name, HostStat* stat) {
  // A file opened to be replaced whole ends up holding the new text whether
  // it was there or not: a directory listed before answers for it when it
  // can, and the step asks the host nothing.
  std::optional<HostError> found;
  if (mode == OpenMode::kWrite) found = FindListedEntry(directory, bare_name, host_name, stat);
  if (!found) found = FindEntry(directory, bare_name, EntryKind::kAny, host_name, stat);
  if (IsNotThere(*found)) return false;
  if (*found) RaiseFailure(OpenFailureCode(*found, mode));
  if (!stat->is_regular) RaiseFailure(kPathFileAccessError);
  return true;
}

bool HostNames::FindSearchDirectory(std::string_view name, StandardName* standard,
                                    std::string* directory) {
  HostError error = Standardize(name, standard);
  if (!error) error = ResolveDirectory(*standard, directory);
  RaiseUnlessNotThere(error);
  return !error;
}

std::vector<FileMatch> HostNames::MatchingFiles(const std::string& directory,
                                                const StandardName& standard, bool first_only) {
  std::vector<FileMatch> matches;
  if (!standard.has_wildcard) {
    FileMatch match{{}, standard.bare_name, {}};
    const HostError found = FindEntry(directory, standard.bare_name, EntryKind::kOrdinaryFile,
                                      &match.host_name, &match.stat);
    RaiseUnlessNotThere(found);
    if (!found) matches.push_back(std::move(match));
    return matches;
  }
  std::vector<std::string> names;
  const HostError listed = ErrorOf(host_.ListDirectory(directory, &names));
  RaiseUnlessNotThere(listed);
  if (listed) return matches;
  std::sort(names.begin(), names.end());
  for (auto& host_name : names) {
    std::string visible = VisibleName(host_name);
    if (visible.empty() || !MatchesPattern(standard.bare_name, visible)) continue;
    HostStat stat;
    const HostError found = ErrorOf(host_.Stat(directory + host_name, &stat));
    RaiseUnlessNotThere(found);
    if (found || !stat.is_regular) continue;
    matches.push_back({std::move(host_name), std::move(visible), stat});
    if (first_only) break;
  }
  return matches;
}

// What a directory listed before answers without asking the host: a name it
// has no entry for is not there, and a file the run put in place under the
// name has the record it was given. Empty when the host is to be asked.
std::optional<HostError> HostNames::FindListedEntry(const std::string& directory,
                                                    const std::string& bare_name,
                                                    std::string* host_name, HostStat* stat) {
  const HostListing* known = KnownListing(directory);
  if (known == nullptr) return std::nullopt;
  const HostListing& listing = *known;
  const auto [first, last] = listing.equal_range(bare_name);
  if (first == last) return kNotThere;
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second.host_name == bare_name && entry->second.placed_permissions != 0) {
      // Its size is not kept: an opening that replaces the file whole does
      // not ask for it.
      *host_name = bare_name;
      *stat = HostStat{};
      stat->is_regular = true;
      stat->owner_writable = true;
      stat->permissions = entry->second.placed_permissions;
      return HostError{};
    }
  }
  return std::nullopt;
}

// A directory's entries, listed once per run.
HostError HostNames::ListNames(const std::string& directory, const HostListing** names) {
  *names = KnownListing(directory);
  if (*names != nullptr) return {};
  std::vector<std::string> listed;
  if (const HostError error = ErrorOf(host_.ListDirectory(directory, &listed))) return error;
  HostListing listing;
  for (auto& name : listed) {
    std::string folded = UpperCase(name);
    listing.emplace(std::move(folded), ListedEntry{std::move(name)});
  }
  last_listing_ = &*listings_.emplace(directory, std::move(listing)).first;
  *names = &last_listing_->second;
  return {};
}

// A step names the directory the step before named: that one is found at
// once.
HostListing* HostNames::KnownListing(const std::string& directory) {
  if (last_listing_ != nullptr && last_listing_->first == directory) return &last_listing_->second;
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return nullptr;
  last_listing_ = &*known;
  return &known->second;
}

void HostNames::NoteEntryAdded(const std::string& directory, const std::string& host_name,
                               const std::optional<HostStat>& stat) {
  HostListing* const known = KnownListing(directory);
  if (known == nullptr) return;
  HostListing& listing = *known;
  const std::string folded = UpperCase(host_name);
  // The entries of the name, up to the one of that spelling.
  auto [entry, last] = listing.equal_range(folded);
  while (entry != last && entry->second.host_name != host_name) ++entry;
  if (entry == last) entry = listing.emplace(folded, ListedEntry{host_name});
  entry->second.placed_permissions = stat ? stat->permissions : 0;
}

void HostNames::NoteEntryRemoved(const std::string& directory, const std::string& host_name) {
  HostListing* const known = KnownListing(directory);
  if (known == nullptr) return;
  HostListing& listing = *known;
  const auto [first, last] = listing.equal_range(UpperCase(host_name));
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second.host_name == host_name) {
      listing.erase(entry);
      return;
    }
  }
}

void HostNames::ForgetDirectories() {
  resolved_directories_.clear();
  ++resolutions_;
  listings_.clear();
  last_listing_ = nullptr;
  ++forgettings_;
}

}  // namespace vortane
