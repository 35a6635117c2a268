#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "store/held_files.h"
#include "textio/host_names.h"

namespace vortane {

// What a name finds, as the run sees the station: the host's files, and the
// files an open batch holds in their place. Failures are raised.
class NameQueries {
 public:
  NameQueries(HostFiles& host, HostNames& names, const HeldFiles& held)
      : host_(host), names_(names), held_(held) {}

  // Bare stored name of the first ordinary file matching the name, or "".
  std::string LookUpName(std::string_view name);
  // The existence test: the look-up gives back exactly the expected bare name.
  bool FileExists(std::string_view name, std::string_view bare_name);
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
  bool HostDirectoryOf(std::string_view directory_name, std::string* directory);

 private:
  const HeldFile* HeldFileOf(const std::string& directory, const std::string& bare_name) const;

  HostFiles& host_;
  HostNames& names_;
  const HeldFiles& held_;
};

}  // namespace vortane
