#pragma once

// The bodies of the fuzz targets. Each writes its input into a scratch
// station, runs the real code in-process and checks what must hold for any
// input; it gives a description of what did not hold, or "". The fuzz
// targets abort on a description; the regression test replays kept inputs
// through the same functions.

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/screen_model.h"
#include "run/run_sequence.h"
#include "support/temp_station.h"
#include "textio/file_names.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane::fuzzing {

// The host's file calls, kept inside one station directory: a path outside
// it is answered as if nothing were there, and an attempt to create or
// replace a file outside it is recorded. Syncing is skipped, which keeps an
// iteration fast and changes nothing that a run can see.
class StationFiles : public HostFiles {
 public:
  explicit StationFiles(std::string directory)
      : directory_(std::move(directory)), inner_(directory_) {}

  // Paths of files the run tried to create, replace or delete outside.
  const std::vector<std::string>& OutsideWrites() const { return outside_writes_; }
  void Forget() { outside_writes_.clear(); }

  int Open(const std::string& path, int flags, int mode) override {
    if (Inside(path)) return inner_.Open(path, flags, mode);
    if ((flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) != 0) outside_writes_.push_back(path);
    return -ENOENT;
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    return inner_.Read(fd, buffer, count);
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    return inner_.Write(fd, buffer, count);
  }
  long Seek(int fd, long offset, int whence) override { return inner_.Seek(fd, offset, whence); }
  int Truncate(int fd, long length) override { return inner_.Truncate(fd, length); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Fsync(int) override { return 0; }
  int SyncFileSystem(int) override { return 0; }
  int Rename(const std::string& from, const std::string& to) override {
    if (Inside(from) && Inside(to)) return inner_.Rename(from, to);
    outside_writes_.push_back(Inside(to) ? from : to);
    return -ENOENT;
  }
  int Unlink(const std::string& path) override {
    if (Inside(path)) return inner_.Unlink(path);
    outside_writes_.push_back(path);
    return -ENOENT;
  }
  int Stat(const std::string& path, HostStat* stat) override {
    return Inside(path) ? inner_.Stat(path, stat) : -ENOENT;
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return Inside(path) ? inner_.ListDirectory(path, names) : -ENOENT;
  }
  int WorkingDirectory(std::string* path) override { return inner_.WorkingDirectory(path); }

 private:
  bool Inside(std::string_view path) const {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == directory_) return true;
    return path.size() > directory_.size() && path.substr(0, directory_.size()) == directory_ &&
           path[directory_.size()] == '/';
  }

  std::string directory_;
  PosixHostFiles inner_;
  std::vector<std::string> outside_writes_;
};

// A scratch station made once per process, emptied before every input. The
// fuzz script points the temporary directory at a memory file system: the
// targets run twice as fast there as on disk.
class Station : public testing::ScratchDirectory {
 public:
  Station()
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
  int Run(std::string_view command_line) {
    ScreenModel screen;
    testing::FixedClock clock;
    testing::NoKeyWait keys;
    Host host{*files_, screen, clock, keys};
    return RunVortane(host, command_line);
  }

 private:
  std::unique_ptr<StationFiles> files_;
};

inline Station& TheStation() {
  static Station station;
  return station;
}

inline std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const auto line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

inline std::string CaptureMessage(std::string_view sender, std::string_view subject,
                                  std::string_view body_line) {
  return CrLf({"From    : " + std::string(sender) + " QB1BBS", "To      : ALL",
               "Date    : 14 Mar 94 12:05", "Msgid   : 4711_QB1BBS",
               "Subject : " + std::string(subject), "Path    : QB1BBS", body_line});
}

// Station call, four lines for other programs, then area DATA (in the
// directory BBS\DATA) with 199 messages, so that numbers wrap and index
// files fill early.
inline const std::string kSetupFile =
    CrLf({"qb1bbs", "x", "x", "x", "x", "", "DATA BBS\\DATA\\", "1", "SALE BBS\\SALE\\", "2"});

inline const std::string kTwoMessages =
    CaptureMessage("QB1ABC", "Antenna for sale", "73") + CaptureMessage("QB1XYZ", "Net", "de");

// The station every whole-run target starts from, the capture file aside.
inline void LayStation(Station& station) {
  station.Clear();
  station.WriteFile("HALDREN.CFG", kSetupFile);
  station.MakeDirectory("BBS/DATA");
  station.MakeDirectory("BBS/SALE");
}

// What every run leaves, whatever its input: an exit status among those
// allowed, no hidden temporary file, nothing written outside the station.
// A failed run keeps its progress record for the next run.
inline std::string CheckRunEnd(Station& station, int status, std::initializer_list<int> allowed) {
  bool known = false;
  for (const int each : allowed) known = known || status == each;
  if (!known) return "exit status " + std::to_string(status);
  const std::string record = station.PathOf(".vortane-progress-");
  for (const auto& left : station.HiddenEntries()) {
    if (status == 1 && left.rfind(record, 0) == 0 &&
        left.find('/', record.size()) == std::string::npos) {
      continue;
    }
    return "left behind: " + left;
  }
  for (const auto& path : station.Files().OutsideWrites()) return "wrote outside: " + path;
  return "";
}

inline bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Message files DATA.nnn and index files DATAn.IDX, nothing else.
inline std::string CheckMessageDirectory(Station& station) {
  for (const auto& name : station.Names("BBS/DATA")) {
    const bool message =
        name.size() == 8 && name.substr(0, 5) == "DATA." && IsDigits(name.substr(5));
    const bool index = name.size() == 9 && name.substr(0, 4) == "DATA" &&
                       IsDigits(name.substr(4, 1)) && name.substr(5) == ".IDX";
    if (!message && !index) return "unexpected file BBS/DATA/" + name;
  }
  return "";
}

inline bool AnyMessageFiled(Station& station) {
  for (const auto& name : station.Names("BBS/DATA")) {
    if (name.size() == 8 && name.substr(0, 5) == "DATA.") return true;
  }
  return false;
}

// The lines of a file as the file layer reads them, up to the end of its
// data or to the failure that ended the reading.
struct LinesRead {
  std::vector<std::string> lines;
  int failure = 0;
};

inline LinesRead ReadLines(Station& station, const std::string& name) {
  LinesRead read;
  TextFiles files(station.Files());
  try {
    files.OpenText(name, 1, OpenMode::kRead);
    while (!files.AtEndOfData(1)) read.lines.push_back(files.ReadLine(1));
  } catch (const Failure& failure) {
    read.failure = failure.code();
  }
  return read;
}

// Only a line too long for a text ends the reading early. Lines hold no
// byte 0 and no end-of-file mark, and a CR only right after an LF.
inline std::string CheckLines(const LinesRead& read) {
  if (read.failure != 0 && read.failure != kIllegalFunctionCall) {
    return "reading lines raised " + std::to_string(read.failure);
  }
  for (const auto& line : read.lines) {
    if (line.size() > kTextLimit) return "line longer than a text";
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == 0 || line[i] == 26) return "byte 0 or 26 in a line";
      if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) return "CR ending no line";
    }
  }
  return "";
}

// The file layer reads this much at a time.
inline constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

// Lines of x of the given length in all (at least 2), each ending in
// CR LF; gives their count.
inline std::size_t Filler(std::size_t length, std::string* filler) {
  filler->clear();
  std::size_t count = 0;
  while (filler->size() < length) {
    const std::size_t left = length - filler->size();
    std::size_t line = std::min<std::size_t>(1000, left);
    if (left - line == 1) --line;  // a line needs room for its line end
    filler->append(line - 2, 'x');
    filler->append("\r\n");
    ++count;
  }
  return count;
}

// The lines of the bytes must not depend on where the reader's buffer ends:
// read once from the start of a file and once behind lines that bring the
// end of the first buffer to a place within the first 256 bytes.
inline std::string CheckLinesAcrossTheBuffer(Station& station, std::string_view bytes,
                                             const LinesRead& alone) {
  const std::size_t place = bytes.empty() ? 0
                                          : static_cast<unsigned char>(bytes[0]) %
                                                (std::min<std::size_t>(bytes.size(), 255) + 1);
  std::string shifted;
  const std::size_t filler_lines = Filler(kReadAhead - place, &shifted);
  shifted += bytes;
  station.WriteFile("SHIFTED.MSG", shifted);
  LinesRead behind = ReadLines(station, "SHIFTED.MSG");
  std::filesystem::remove(station.PathOf("SHIFTED.MSG"));
  if (behind.lines.size() < filler_lines) return "filler lines not read back";
  behind.lines.erase(behind.lines.begin(),
                     behind.lines.begin() + static_cast<std::ptrdiff_t>(filler_lines));
  if (behind.lines != alone.lines || behind.failure != alone.failure) {
    return "lines differ with the buffer's end " + std::to_string(place) + " bytes in";
  }
  return "";
}

// The capture file: the line reader and the scanner over any bytes.
inline std::string FuzzCapture(std::string_view bytes) {
  Station& station = TheStation();
  LayStation(station);
  station.WriteFile("VORTANE.MSG", bytes);
  const LinesRead lines = ReadLines(station, "VORTANE.MSG");
  if (auto problem = CheckLines(lines); !problem.empty()) return problem;
  if (auto problem = CheckLinesAcrossTheBuffer(station, bytes, lines); !problem.empty()) {
    return problem;
  }
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  if (auto problem = CheckMessageDirectory(station); !problem.empty()) return problem;
  for (const auto& name : station.Names()) {
    static const std::set<std::string> kStationFiles = {"HALDREN.CFG", "VORTANE.MSG", "LASTDATA",
                                                        "VORTANE.OUT", "ERROR.LOG",   "BBS"};
    if (kStationFiles.count(name) == 0) return "unexpected file " + name;
  }
  if (status == 0) {
    if (station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
    if (station.Exists("ERROR.LOG")) return "error log written by a normal end";
  } else {
    if (station.ReadFile("VORTANE.MSG") != bytes) return "capture file changed by an error end";
    if (!station.Exists("ERROR.LOG")) return "no error log entry";
  }
  if (station.Exists("VORTANE.OUT") != (status == 0 && AnyMessageFiled(station))) {
    return "report file does not match the messages filed";
  }
  return "";
}

// The setup file, with a small fixed capture file.
inline std::string FuzzSetup(std::string_view bytes) {
  Station& station = TheStation();
  station.Clear();
  station.MakeDirectory("BBS/DATA");
  station.WriteFile("HALDREN.CFG", bytes);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  const int status = station.Run("");
  station.Files().Forget();  // the setup file may name any directory
  if (auto problem = CheckRunEnd(station, status, {0, 1, 2}); !problem.empty()) return problem;
  if (status == 0 && station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
  if (status != 0 && station.ReadFile("VORTANE.MSG") != kTwoMessages) {
    return "capture file changed by an error end";
  }
  // No entry for the area: nothing written at all.
  if (status == 2 && (station.Exists("LASTDATA") || !station.Names("BBS/DATA").empty())) {
    return "files written for an area without an entry";
  }
  return "";
}

// The counter file: text to number, then the file in a whole run.
inline std::string FuzzCounter(std::string_view bytes) {
  try {
    const double value = TextToNumber(bytes);
    if (!std::isfinite(value)) return "text to number gave no finite value";
    const std::string text = NumberText(value);
    if (text.empty() || (text[0] != ' ' && text[0] != '-') || text.size() > 14) {
      return "number text \"" + text + "\"";
    }
    const double again = TextToNumber(text);
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-300 && std::fabs(again - value) > magnitude * 1e-6) {
      return "number text \"" + text + "\" does not read back";
    }
    StoreCounter(value + 1.0);
  } catch (const Failure& failure) {
    if (failure.code() != kOverflow) return "value forms raised " + std::to_string(failure.code());
  }

  Station& station = TheStation();
  LayStation(station);
  station.WriteFile("LASTDATA", bytes);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  const std::string counter = station.ReadFile("LASTDATA");
  if (counter != bytes) {
    // Rewritten: one number text and its line end.
    const bool one_line = counter.size() >= 4 && counter.find("\r\n") == counter.size() - 2;
    if (!one_line || (counter[0] != ' ' && counter[0] != '-')) {
      return "counter file rewritten badly";
    }
  }
  if (status == 0 && station.Exists("VORTANE.MSG")) return "capture file kept after a normal end";
  return "";
}

// An existing index file of the hundred that the one message is filed in.
inline std::string FuzzIndex(std::string_view bytes) {
  Station& station = TheStation();
  LayStation(station);
  station.WriteFile("BBS/DATA/DATA0.IDX", bytes);
  station.WriteFile("VORTANE.MSG", CaptureMessage("QB1ABC", "Fuzz", "73"));
  const LinesRead old_index = ReadLines(station, "BBS/DATA/DATA0.IDX");
  if (auto problem = CheckLines(old_index); !problem.empty()) return problem;
  const int status = station.Run("");
  if (auto problem = CheckRunEnd(station, status, {0, 1}); !problem.empty()) return problem;
  if (auto problem = CheckMessageDirectory(station); !problem.empty()) return problem;
  const std::string index = station.ReadFile("BBS/DATA/DATA0.IDX");
  if (status == 1) {
    if (index != bytes) return "index file changed by an error end";
    return "";
  }
  if (!station.Exists("BBS/DATA/DATA.001")) return "message file missing";
  // Fewer than 100 lines: the new line is appended. A full file is rewritten
  // and keeps the new line only in place of one with its number.
  if (old_index.failure == 0 && old_index.lines.size() < 100 &&
      index.find(".001 < QB1ABC,  Fuzz\r\n") == std::string::npos) {
    return "index line not appended";
  }
  return "";
}

// A name: its standard form, the file layer's look-up, and a command line.
inline std::string FuzzNames(std::string_view bytes) {
  Station& station = TheStation();
  LayStation(station);
  station.WriteFile("VORTANE.MSG", kTwoMessages);
  station.WriteFile("ZELTSALE.MSG", kTwoMessages);

  try {
    const StandardName standard = StandardizeName(bytes, station.Directory());
    if (standard.text.substr(0, 3) != "C:\\") return "standard form without its drive";
    if (standard.host_directory.empty() || standard.host_directory.back() != '/') {
      return "host directory without its separator";
    }
    std::string joined = standard.base_directory;
    for (const auto& part : standard.directory_parts) {
      if (part.empty() || part[0] == '.') return "directory part \"" + part + "\"";
      joined += part + "/";
    }
    if (joined != standard.host_directory) return "host directory not made of its parts";
    if (!standard.has_wildcard && VisibleName(standard.bare_name) != standard.bare_name) {
      return "bare name \"" + standard.bare_name + "\" is no 8.3 name";
    }
    if (!IsRelativeName(bytes)) {
      if (standard.text.size() > 129) return "standard form longer than 129";
      if (StandardizeName(standard.text, "").text != standard.text) {
        return "standard form not stable";
      }
    }
  } catch (const Failure& failure) {
    if (failure.code() != kBadFileName && failure.code() != kDeviceUnavailable) {
      return "standard form raised " + std::to_string(failure.code());
    }
  }

  {
    TextFiles files(station.Files());
    try {
      const std::string found = files.LookUpName(bytes);
      if (!found.empty() && VisibleName(found) != found) return "look-up gave \"" + found + "\"";
      if (files.FileExists(bytes, bytes) && bytes.find_first_of("\\/") != std::string::npos) {
        return "a path passed the existence test";
      }
    } catch (const Failure& failure) {
      if (failure.code() != kBadFileName && failure.code() != kDeviceUnavailable) {
        return "look-up raised " + std::to_string(failure.code());
      }
    }
  }
  if (auto problem = CheckRunEnd(station, 0, {0}); !problem.empty()) return problem;

  const int status = station.Run(bytes);
  if (auto problem = CheckRunEnd(station, status, {0, 1, 255}); !problem.empty()) return problem;
  for (const auto& name : station.Names()) {
    static const std::set<std::string> kStationFiles = {
        "HALDREN.CFG", "VORTANE.MSG",  "ZELTSALE.MSG", "LASTDATA", "LASTSALE",
        "VORTANE.OUT", "ZELTSALE.OUT", "ERROR.LOG",    "BBS"};
    if (kStationFiles.count(name) == 0) return "unexpected file " + name;
  }
  return "";
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// What a fuzz target does with a description: stop the fuzzer on it.
inline void Check(const std::string& problem) {
  if (problem.empty()) return;
  std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
  std::abort();
}

}  // namespace vortane::fuzzing
