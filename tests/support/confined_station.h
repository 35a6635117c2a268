#pragma once

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/screen_model.h"
#include "run/run_sequence.h"
#include "support/fixed_clock.h"
#include "support/forwarding_host_files.h"
#include "support/scratch_directory.h"
#include "support/temp_station.h"

namespace vortane::testing {

// The real host of the station, made before the forwarding base that
// passes calls on to it.
struct StationHost {
  explicit StationHost(const std::string& directory) : posix(directory) {}
  PosixHostFiles posix;
};

// The host's file calls, kept inside one station directory: a path outside
// it is answered as if nothing were there, and an attempt to create or
// replace a file outside it is recorded. Syncing is skipped, which keeps an
// iteration fast and changes nothing that a run can see.
class StationFiles : private StationHost, public ForwardingHostFiles {
 public:
  explicit StationFiles(std::string directory)
      : StationHost(directory), ForwardingHostFiles(posix), directory_(std::move(directory)) {}

  // Paths of files the run tried to create, replace or delete outside.
  const std::vector<std::string>& OutsideWrites() const { return outside_writes_; }
  void Forget() { outside_writes_.clear(); }

  int Open(const std::string& path, int flags, int mode) override {
    if (Inside(path)) return Inner().Open(path, flags, mode);
    if ((flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) != 0) outside_writes_.push_back(path);
    return -ENOENT;
  }
  int Fsync(int) override { return 0; }
  int SyncFileSystem(int) override { return 0; }
  int Rename(const std::string& from, const std::string& to) override {
    if (Inside(from) && Inside(to)) return Inner().Rename(from, to);
    outside_writes_.push_back(Inside(to) ? from : to);
    return -ENOENT;
  }
  int Unlink(const std::string& path) override {
    if (Inside(path)) return Inner().Unlink(path);
    outside_writes_.push_back(path);
    return -ENOENT;
  }
  int Stat(const std::string& path, HostStat* stat) override {
    return Inside(path) ? Inner().Stat(path, stat) : -ENOENT;
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return Inside(path) ? Inner().ListDirectory(path, names) : -ENOENT;
  }

 private:
  bool Inside(std::string_view path) const {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == directory_) return true;
    return path.size() > directory_.size() && path.substr(0, directory_.size()) == directory_ &&
           path[directory_.size()] == '/';
  }

  std::string directory_;
  std::vector<std::string> outside_writes_;
};

// A scratch station made once and emptied before every use, its host files
// kept inside it. The fuzz script points the temporary directory at a memory
// file system: the fuzz targets run twice as fast there as on disk.
class ConfinedStation : public ScratchDirectory {
 public:
  ConfinedStation()
      : ScratchDirectory("vortane-fuzz"), files_(std::make_unique<StationFiles>(Directory())) {}

  void Clear() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Directory(), ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    files_->Forget();
  }
  // Hidden entries anywhere below the station: temporary files left behind.
  std::vector<std::string> HiddenEntries() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(Directory(), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->path().filename().string().front() == '.') found.push_back(it->path().string());
    }
    return found;
  }

  StationFiles& Files() { return *files_; }

  // A whole run in the station. The screen starts blank each time, so that
  // an input gives the same run whatever came before it.
  int Run(std::string_view command_line) { return Run(*files_, command_line); }
  // The same over a host that wraps the station's.
  int Run(HostFiles& files, std::string_view command_line) {
    ScreenModel screen;
    FixedClock clock;
    NoKeyWait keys;
    Host host{files, screen, clock, keys};
    return RunVortane(host, command_line);
  }

 private:
  std::unique_ptr<StationFiles> files_;
};

}  // namespace vortane::testing
