#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/host_failure_codes.h"
#include "base/open_mode.h"
#include "platform/host_files.h"
#include "store/file_batch.h"
#include "textio/file_names.h"

namespace vortane {

// An entry of a host directory. A file the run put in place there has the
// permissions the run gave it (never 0): it is an ordinary, writable file.
struct ListedEntry {
  std::string host_name;
  std::uint32_t placed_permissions = 0;  // 0: not put in place by the run
};

// The entries of one host directory by their upper-cased names, in no
// order: a name is only ever looked up.
using HostListing = std::unordered_multimap<std::string, ListedEntry>;

enum class EntryKind { kAny, kOrdinaryFile, kDirectory };

// An ordinary file a name finds.
struct FileMatch {
  std::string host_name;
  std::string visible_name;
  HostStat stat;
};

// Standard names on the host: where a name's directory lies, which entry a
// name finds whatever case the host spells it in, and what the run has
// learnt of the host, so that each file step costs only the calls on its own
// file: the working directory, the host spelling of each directory named,
// and the entries of each directory listed (kept up to date with the files
// the run itself adds and removes).
class HostNames final : public PlacedEntries {
 public:
  explicit HostNames(HostFiles& host) : host_(host) {}
  // What it keeps points into itself.
  HostNames(const HostNames&) = delete;
  HostNames& operator=(const HostNames&) = delete;

  // The standard form of a name; the working directory's host error for a
  // relative name when the host cannot give it.
  [[nodiscard]] HostError Standardize(std::string_view name, StandardName* standard);
  // Standardize for a name that is opened again and again, as a step's
  // counter and index files are: the standard forms of the last few names
  // are kept. The form given stays until the next call.
  [[nodiscard]] const StandardName& StandardFormOf(std::string_view name, HostError* error);
  // The host directory of a standard name.
  [[nodiscard]] HostError ResolveDirectory(const StandardName& standard, std::string* directory);
  // Where a form StandardFormOf gave lies, as an opening takes it: the host
  // directory ResolveDirectory gives (the form's own while that fails) and
  // it in upper case, with the host error of resolving it, or the error
  // StandardFormOf gave. Kept with the form while the directories resolved
  // stand; the texts hold until the next call of either.
  struct NamePlace {
    const std::string* directory = nullptr;
    const std::string* folded_directory = nullptr;
    HostError error;
  };
  [[nodiscard]] NamePlace PlaceOf(const StandardName& standard, HostError standard_error);
  // Whether PlaceOf keeps what it resolved; tests turn it off.
  void KeepPlaces(bool keep) { keep_places_ = keep; }
  // The entry of the kind asked for that the bare name finds, whatever case
  // the host spells it in; ENOENT when there is none.
  [[nodiscard]] HostError FindEntry(const std::string& directory, const std::string& bare_name,
                                    EntryKind kind, std::string* host_name, HostStat* stat);
  // The ordinary file a channel opens in the mode; false when there is none.
  // Host failures are raised as the opening's.
  bool FindFileToOpen(const std::string& directory, const std::string& bare_name, OpenMode mode,
                      std::string* host_name, HostStat* stat);
  // The host directory of a name that is looked up, found or deleted; false
  // when it is not there. Other host failures are raised.
  bool FindSearchDirectory(std::string_view name, StandardName* standard, std::string* directory);
  // The ordinary files of the directory that the bare name matches, in name
  // order; with first_only the search stops at the first. A name without
  // wildcards matches only itself, in any case the host spells it. Host
  // failures other than a missing name are raised.
  std::vector<FileMatch> MatchingFiles(const std::string& directory, const StandardName& standard,
                                       bool first_only);

  // A file the run put in place, with its record when the run knows it.
  void NoteEntryAdded(const std::string& directory, const std::string& host_name,
                      const std::optional<HostStat>& stat = std::nullopt);
  void NotePlaced(const std::string& directory, const std::string& host_name,
                  const HostStat& stat) override {
    NoteEntryAdded(directory, host_name, stat);
  }
  void NoteEntryRemoved(const std::string& directory, const std::string& host_name);
  // Drops what is known of directories and their entries, so that the next
  // step asks the host again: a directory known from earlier may have gone.
  void ForgetDirectories();
  // Changes with every ForgetDirectories.
  std::uint64_t Forgettings() const { return forgettings_; }

 private:
  [[nodiscard]] std::optional<HostError> FindListedEntry(const std::string& directory,
                                                         const std::string& bare_name,
                                                         std::string* host_name, HostStat* stat);
  [[nodiscard]] HostError ListNames(const std::string& directory, const HostListing** names);
  // The listing of a directory listed before, or nullptr.
  [[nodiscard]] HostListing* KnownListing(const std::string& directory);

  HostFiles& host_;
  std::string working_directory_;
  // By the text of a name before its last part.
  std::map<std::string, StandardName, std::less<>> standard_directories_;
  // Of standard_directories_: the one a name was standardized in last.
  std::map<std::string, StandardName, std::less<>>::value_type* last_directory_ = nullptr;
  struct ResolvedDirectory {
    std::size_t base_size = 0;  // of the standard name's base directory
    std::string host_path;
  };
  // By the host directory of a standard name.
  std::map<std::string, ResolvedDirectory> resolved_directories_;
  // Bumped whenever an answer of ResolveDirectory may change.
  std::uint64_t resolutions_ = 1;
  // A known name's host directory, while resolved_in is resolutions_: it
  // holds for the host directory and base of the form it was resolved for.
  struct KnownPlace {
    std::string host_directory;
    std::size_t base_size = 0;
    std::string directory;
    std::string folded;
    std::uint64_t resolved_in = 0;  // 0: none
  };
  struct KnownName {
    std::string name;  // "" while the slot holds none
    StandardName standard;
    std::uint64_t last_used = 0;
    KnownPlace place;
  };
  bool keep_places_ = true;
  std::array<KnownName, 4> known_names_;
  std::uint64_t name_uses_ = 0;
  std::map<std::string, HostListing> listings_;
  std::map<std::string, HostListing>::value_type* last_listing_ = nullptr;  // of listings_
  std::uint64_t forgettings_ = 0;
};

}  // namespace vortane
