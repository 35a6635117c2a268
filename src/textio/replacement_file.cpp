#include "textio/replacement_file.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>

namespace vortane {
namespace {

constexpr long kTemporaryAttempts = 1000;

std::string RunToken(HostFiles& host) {
  const long process_id = host.ProcessId();
  std::string start;
  if (host.ProcessStart(process_id, &start) != 0) start = "0";
  unsigned long token = 0;
  try {
    std::random_device source;
    token = source();
  } catch (...) {
    // No random source: the numbering and exclusive creation still hold.
  }
  char random[16];
  std::snprintf(random, sizeof random, "%08lx", token & 0xffffffffUL);
  return std::to_string(process_id) + "-" + start + "-" + random;
}

constexpr std::string_view kHiddenPrefix = ".vortane-";
constexpr std::string_view kHiddenSuffix = ".tmp";

}  // namespace

HiddenNames::HiddenNames(HostFiles& host) : run_token_(RunToken(host)) {}

std::string HiddenNames::Next(const std::string& directory) {
  return directory + ".vortane-" + run_token_ + "-" + std::to_string(++count_) + ".tmp";
}

FailureCode CreateHiddenFile(HostFiles& host, HiddenNames& hidden, const std::string& directory,
                             int permissions, OpenMode mode, std::string* path, int* descriptor) {
  for (long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary = hidden.Next(directory);
    host.RemoveOnEndingSignal(temporary);
    const int fd = host.Open(temporary, O_WRONLY | O_CREAT | O_EXCL, permissions);
    if (const HostError error = ErrorOf(fd)) {
      host.ForgetHiddenFile(temporary);
      if (error == HostError{EEXIST}) continue;
      return OpenFailureCode(error, mode);
    }
    *path = temporary;
    *descriptor = fd;
    return {};
  }
  return {kTooManyFiles};
}

int ReplacementPermissions(bool exists, const HostStat& stat) {
  const int permissions = exists ? static_cast<int>(stat.permissions & 0777) : 0;
  return permissions == 0 ? kNewFilePermissions : permissions;
}

void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat) {
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  const FailureCode failure =
      CreateHiddenFile(host, hidden, file.host_directory, ReplacementPermissions(exists, stat),
                       file.mode, &file.temporary_path, &file.descriptor);
  if (failure) RaiseFailure(failure);
}

void ReleaseLock(HostFiles& host, TextFile& file) {
  if (file.lock_descriptor >= 0) host.Close(file.lock_descriptor);
  file.lock_descriptor = -1;
}

std::string HiddenFileToken(const std::string& host_name) {
  const std::string_view name = host_name;
  // The run's progress record and append notes are other hidden files.
  if (name.size() <= kHiddenPrefix.size() + kHiddenSuffix.size() ||
      name.substr(0, kHiddenPrefix.size()) != kHiddenPrefix ||
      name.rfind(".vortane-progress-", 0) == 0 || name.rfind(".vortane-append-", 0) == 0 ||
      name.substr(name.size() - kHiddenSuffix.size()) != kHiddenSuffix) {
    return {};
  }
  const std::string_view middle =
      name.substr(kHiddenPrefix.size(), name.size() - kHiddenPrefix.size() - kHiddenSuffix.size());
  const std::size_t count_at = middle.rfind('-');
  if (count_at == std::string_view::npos || count_at == 0 || count_at + 1 == middle.size()) {
    return {};
  }
  for (const char c : middle.substr(count_at + 1)) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(middle.substr(0, count_at));
}

FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file) {
  if (const HostError error = ErrorOf(host.Rename(file.temporary_path, file.host_path))) {
    return RenameFailureCode(error);
  }
  host.ForgetHiddenFile(file.temporary_path);
  file.temporary_path.clear();
  return {};
}

void DropReplacement(HostFiles& host, TextFile& file) {
  if (!file.temporary_path.empty()) {
    host.Unlink(file.temporary_path);
    host.ForgetHiddenFile(file.temporary_path);
  }
  file.temporary_path.clear();
}

bool RunOfTokenEnded(HostFiles& host, const std::string& token) {
  const std::string_view text = token;
  const std::size_t first = text.find('-');
  // A token of the earlier form, a random part alone, names no process to
  // ask: its run has long ended.
  if (first == std::string_view::npos) return text.size() == 8;
  const std::size_t last = text.rfind('-');
  long pid = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + first, pid);
  if (last == first || error != std::errc() || stop != text.data() + first) return false;
  const std::string_view start = text.substr(first + 1, last - first - 1);
  std::string now;
  const int asked = host.ProcessStart(pid, &now);
  if (asked == -ESRCH) return true;
  return asked == 0 && start != "0" && now != start;
}

}  // namespace vortane
