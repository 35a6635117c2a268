#include "textio/replacement_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace vortane {
namespace {

constexpr long kTemporaryAttempts = 1000;

std::string RunToken() {
  unsigned long token = 0;
  try {
    std::random_device source;
    token = source();
  } catch (...) {
    // No random source: the numbering and exclusive creation still hold.
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", token & 0xffffffffUL);
  return text;
}

}  // namespace

HiddenNames::HiddenNames() : run_token_(RunToken()) {}

std::string HiddenNames::Next(const std::string& directory) {
  return directory + ".vortane-" + run_token_ + "-" + std::to_string(++count_) + ".tmp";
}

void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat) {
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  int permissions = exists ? static_cast<int>(stat.permissions & 0777) : 0;
  if (permissions == 0) permissions = kNewFilePermissions;
  for (long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary = hidden.Next(file.host_directory);
    const int fd = host.Open(temporary, O_WRONLY | O_CREAT | O_EXCL, permissions);
    if (fd == -EEXIST) continue;
    if (const HostError error = ErrorOf(fd)) {
      RaiseFailure(OpenFailureCode(error, OpenMode::kWrite));
    }
    file.descriptor = fd;
    file.temporary_path = temporary;
    file.pending_cut = exists;
    return;
  }
  RaiseFailure(kTooManyFiles);
}

FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file) {
  if (const HostError error = ErrorOf(host.Rename(file.temporary_path, file.host_path))) {
    return RenameFailureCode(error);
  }
  file.temporary_path.clear();
  file.pending_cut = false;
  return {};
}

void DropReplacement(HostFiles& host, TextFile& file) {
  if (!file.temporary_path.empty()) host.Unlink(file.temporary_path);
  file.temporary_path.clear();
}

}  // namespace vortane
