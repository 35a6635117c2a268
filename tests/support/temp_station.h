#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/screen_model.h"
#include "support/fixed_clock.h"

namespace vortane::testing {

class NoKeyWait : public KeyWait {
 public:
  bool Interactive() override { return false; }
  void WaitForKey() override { ++waits; }
  int waits = 0;
};

// A scratch station directory with a host over it: the real file system
// rooted at the directory, a screen model and a clock that stands still.
class TempStation {
 public:
  TempStation() {
    char pattern[] = "/tmp/vortane-station-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    directory_ = made;
    host_files_ = std::make_unique<PosixHostFiles>(directory_);
  }
  ~TempStation() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;

  const std::string& Directory() const { return directory_; }
  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    struct stat info {};
    return ::stat(PathOf(name).c_str(), &info) == 0;
  }
  void MakeDirectory(const std::string& name) const {
    std::filesystem::create_directories(PathOf(name));
  }
  void MakeReadOnly(const std::string& name) const { ::chmod(PathOf(name).c_str(), 0444); }

  // Names in the directory, hidden ones included, sorted.
  std::string Listing(const std::string& name = "") const {
    std::string result;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(name))) {
      names.insert(entry.path().filename().string());
    }
    for (const auto& each : names) result += each + "\n";
    return result;
  }

  HostFiles& Files() { return *host_files_; }
  ScreenModel& Screen() { return screen_; }
  FixedClock& Time() { return clock_; }
  NoKeyWait& Keys() { return keys_; }
  Host MakeHost() { return Host{*host_files_, screen_, clock_, keys_}; }
  Host MakeHost(HostFiles& files) { return Host{files, screen_, clock_, keys_}; }

 private:
  std::string directory_;
  std::unique_ptr<PosixHostFiles> host_files_;
  ScreenModel screen_;
  FixedClock clock_;
  NoKeyWait keys_;
};

}  // namespace vortane::testing
