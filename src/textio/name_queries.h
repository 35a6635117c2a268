#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "store/held_files.h"
#include "store/station_recovery.h"
#include "textio/host_names.h"

namespace vortane {

// What an existence test found: a file the open batch holds, or the host's
// ordinary file of that size.
struct FoundFile {
  bool held = false;
  std::uint64_t size = 0;
};

// What a name finds, as the run sees the station: the host's files, and the
// files an open batch holds in their place. Failures are raised.
class NameQueries final : public DirectoryLookUp {
 public:
  NameQueries(HostFiles& host, HostNames& names, const HeldFiles& held)
      : host_(host), names_(names), held_(held) {}

  // Bare stored name of the first ordinary file matching the name, or "".
  std::string LookUpName(std::string_view name);
  // The existence test: the look-up gives back exactly the expected bare name.
  bool FileExists(std::string_view name, std::string_view bare_name);
  // The existence test, and what the look-up found.
  bool FileExists(std::string_view name, std::string_view bare_name, FoundFile* found);
  // Whether a look-up that found a file the batch holds is answered again
  // from what it found, and whether the names' host directories are kept;
  // tests turn it off.
  void RecallAnswers(bool recall);
  // The host's record of the ordinary file the name finds (no wildcards),
  // for telling whether it is still the file that was read; false when there
  // is none.
  bool FileIdentity(std::string_view name, HostStat* stat);
  // The digest of length bytes from the offset of the ordinary file the name
  // finds (no wildcards); empty when there is none or it is shorter.
  std::optional<std::uint64_t> DigestOfBytes(std::string_view name, std::uint64_t offset,
                                             std::uint64_t length);
  // The host's record of the ordinary file of the host directory that the
  // bare name finds, held files aside; empty when there is none.
  std::optional<HostStat> HostStatOf(const std::string& directory, const std::string& bare_name);
  // Reads those bytes in pieces, giving each to take as it is read; false
  // when there is no such file or it is shorter.
  bool ReadBytesOf(std::string_view name, std::uint64_t offset, std::uint64_t length,
                   const std::function<void(std::string_view)>& take);
  // The same, until take gives false: it has what it needs, and the rest is
  // not read.
  bool ReadBytesWhile(std::string_view name, std::uint64_t offset, std::uint64_t length,
                      const std::function<bool(std::string_view)>& take);
  // The host directory of a directory name ("" the current one); false when
  // it is not there or not a name. Other host failures are raised.
  bool HostDirectoryOf(std::string_view directory_name, std::string* directory) override;

 private:
  const HeldFile* HeldFileOf(const std::string& directory, const std::string& bare_name) const;
  std::string LookUp(std::string_view name, FoundFile* found);
  const std::string* RecalledAnswer(std::string_view name) const;
  void RememberAnswer(std::string_view name, const std::string& found);

  HostFiles& host_;
  HostNames& names_;
  const HeldFiles& held_;
  // A look-up that found a held file is answered again from what it found
  // while the batch holds its files and the directories known stay known:
  // the same name then finds the same directory and the same held file.
  struct HeldAnswer {
    std::string name;  // as looked up; "" while the slot holds none
    std::string found;
    std::uint64_t clearings = 0;
    std::uint64_t forgettings = 0;
  };
  std::array<HeldAnswer, 4> answers_;
  std::size_t next_answer_ = 0;
  bool recall_answers_ = true;
  std::string identity_;  // of the last look-up, kept for its room
};

}  // namespace vortane
