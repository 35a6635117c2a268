#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/forwarding_host_files.h"
#include "support/program_files.h"
#include "support/temp_station.h"

namespace vortane::testing {

// What a user who may write a message directory puts at a hidden copy's name
// once the copy is taken away: a link to a file outside the station, a second
// name of that file, or another file of its own.
enum class Foreign { kLink, kSecondName, kOtherFile };

inline const char* NameOf(Foreign foreign) {
  switch (foreign) {
    case Foreign::kLink:
      return "Link";
    case Foreign::kSecondName:
      return "SecondName";
    case Foreign::kOtherFile:
      return "OtherFile";
  }
  return "?";
}

inline constexpr Foreign kForeignThings[] = {Foreign::kLink, Foreign::kSecondName,
                                             Foreign::kOtherFile};

// Names a test case of each foreign thing.
struct ForeignCaseName {
  template <typename Info>
  std::string operator()(const Info& row) const {
    return NameOf(row.param);
  }
};

// A rename or swap of a hidden copy into a file's name.
inline bool IsCopyMove(const std::string& from, const std::string& to) {
  return ProgramFileOf(from) == ProgramFile::kHiddenCopy && ProgramFileOf(to) == ProgramFile::kNone;
}

// As the run is about to move a copy into a file's name for the nth time,
// moves the copy out of the station (into aside) and puts the foreign thing at
// the copy's hidden name; the move then goes on.
class CopyTakingHostFiles : public ForwardingHostFiles {
 public:
  CopyTakingHostFiles(HostFiles& inner, long take_at, Foreign foreign, std::string outside_file,
                      std::string aside)
      : ForwardingHostFiles(inner),
        take_at_(take_at),
        foreign_(foreign),
        outside_file_(std::move(outside_file)),
        aside_(std::move(aside)) {}

  int Rename(const std::string& from, const std::string& to) override {
    Take(from, to);
    return Inner().Rename(from, to);
  }
  int Exchange(const std::string& from, const std::string& to) override {
    Take(from, to);
    return Inner().Exchange(from, to);
  }

  // The file whose copy was taken, once it was.
  const std::string& TakenFrom() const { return taken_from_; }

 private:
  void Take(const std::string& from, const std::string& to) {
    if (!IsCopyMove(from, to) || ++moves_ != take_at_) return;
    taken_from_ = to;
    std::filesystem::rename(from, aside_ + "/taken");
    switch (foreign_) {
      case Foreign::kLink:
        std::filesystem::create_symlink(outside_file_, from);
        break;
      case Foreign::kSecondName:
        std::filesystem::create_hard_link(outside_file_, from);
        break;
      case Foreign::kOtherFile:
        std::ofstream(from, std::ios::binary) << "another user's text\r\n";
        break;
    }
  }

  long take_at_;
  Foreign foreign_;
  std::string outside_file_;
  std::string aside_;
  long moves_ = 0;
  std::string taken_from_;
};

// What keeps the names of a station (hidden ones aside) from being its own
// files: a link, or another name of the outside file.
inline std::vector<std::string> ForeignNames(const TempStation& station,
                                             const std::string& outside_file) {
  std::vector<std::string> found;
  struct stat outside {};
  ::stat(outside_file.c_str(), &outside);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(station.Directory())) {
    // Named as the entry itself, not as what a link leads to.
    const std::string name = entry.path().lexically_relative(station.Directory()).generic_string();
    if (IsHiddenPath(name)) continue;
    struct stat own {};
    ::lstat(entry.path().c_str(), &own);
    if (S_ISLNK(own.st_mode)) found.push_back(name + " is a link");
    if (own.st_ino == outside.st_ino && own.st_dev == outside.st_dev) {
      found.push_back(name + " is the outside file");
    }
  }
  return found;
}

}  // namespace vortane::testing
