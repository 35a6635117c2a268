#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace vortane::testing {

// A fresh directory made in the temporary directory of the environment,
// removed with everything in it when the record goes, and the file helpers
// that tests and fuzz targets share.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Directory() const { return directory_; }
  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

  // Writes the bytes as the named file, making its directories first.
  void WriteFile(const std::string& name, std::string_view bytes) const {
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(PathOf(name), ignored);
  }
  void MakeDirectory(const std::string& name) const {
    std::filesystem::create_directories(PathOf(name));
  }
  // Names in one directory, hidden ones included, sorted; none when it
  // cannot be listed.
  std::set<std::string> Names(const std::string& name = "") const {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(name), ignored)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string directory_;
};

}  // namespace vortane::testing
