#include "run/setup_file.h"

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "state/console.h"
#include "textio/values.h"

namespace vortane {
namespace {

std::string ReadNonEmptyLine(TextFiles& files) {
  for (;;) {
    std::string line = files.ReadLine(kSetupChannel);
    if (!line.empty()) return line;
  }
}

// The bell and the question that ends a run the setup file cannot serve.
void ShowSetupQuestion(RunState& state, const std::string& missing) {
  SoundBell(state);
  const std::string message = "*** Vortane ERROR *** Can't find " + missing + ", have you edited " +
                              std::string(kSetupFileName) + " ? ";
  WriteConsole(state, message, true);
  CopyFailureMessage(state, message);
}

// The directory of an area line: from its first space, blanks and control
// bytes dropped. A line without a space has no directory part at all.
std::string DirectoryOfAreaLine(const std::string& line) {
  const std::string directory_part = MidPart(line, FindText(line, " "), kTextLimit);
  std::string directory;
  for (const char c : directory_part) {
    if (static_cast<unsigned char>(c) > 32) directory.push_back(c);
  }
  return directory;
}

}  // namespace

// "1000" allows 999 messages; otherwise the first character stands for
// hundreds, and anything that gives fewer than 200 allows 199.
int MessageLimitOf(const std::string& limit_line) {
  if (SameText(limit_line, "1000")) return 999;
  const double limit = TextToNumber(JoinText({LeftPart(limit_line, 1), "00"})) - 1;
  return limit < 200 ? 199 : NearestWhole(limit);
}

AreaSetup AreaSetupOf(const std::vector<std::string>& area_lines, std::string_view key) {
  AreaSetup area;
  for (std::size_t i = 0; i < area_lines.size(); ++i) {
    const std::string& line = area_lines[i];
    if (!SameText(AreaKey(line), key)) continue;
    area.found = true;
    AppendText(area.message_directory, DirectoryOfAreaLine(line));
    if (++i == area_lines.size()) RaiseFailure(kInputPastEndOfFile);
    area.limit_line = area_lines[i];
  }
  return area;
}

std::vector<SetupArea> SetupAreas(RunState& state) {
  std::vector<std::string> lines;
  TextFiles& files = state.files;
  try {
    if (!files.Names().FileExists(kSetupFileName, kSetupFileName)) return {};
    files.OpenText(kSetupFileName, kSetupChannel, OpenMode::kRead);
    for (int header = 0; header < 5; ++header) ReadNonEmptyLine(files);
    while (!files.AtEndOfData(kSetupChannel)) lines.push_back(files.ReadLine(kSetupChannel));
  } catch (const Failure& failure) {
    // A setup file cut short or of another form gives what could be read;
    // what the host refused is raised.
    if (failure.code() != kInputPastEndOfFile && failure.code() != kIllegalFunctionCall) {
      files.AbandonAll();
      throw;
    }
  }
  files.AbandonAll();
  // Every line with a space may be an area's line; each area is then read as
  // a run of it reads it.
  std::map<std::string, std::string> by_area;
  for (const std::string& line : lines) {
    if (FindText(line, " ") == 0 || by_area.count(AreaKey(line)) != 0) continue;
    try {
      by_area[AreaKey(line)] = AreaSetupOf(lines, AreaKey(line)).message_directory;
    } catch (const Failure& failure) {
      // A run of that area would not come so far.
      if (failure.code() != kInputPastEndOfFile && failure.code() != kIllegalFunctionCall) throw;
    }
  }
  std::vector<SetupArea> areas;
  areas.reserve(by_area.size());
  for (auto& [key, directory] : by_area) areas.push_back({key, std::move(directory)});
  return areas;
}

namespace {

SetupOutcome ReadSetup(RunState& state) {
  if (!state.files.Names().FileExists(kSetupFileName, kSetupFileName)) {
    ShowSetupQuestion(state, "setup file");
    return SetupOutcome::kMissing;
  }
  TextFiles& files = state.files;
  files.OpenText(kSetupFileName, kSetupChannel, OpenMode::kRead);
  state.setup.station_call = TrimLeft(TrimRight(UpperCase(ReadNonEmptyLine(files))));
  // The four lines after the call belong to other programs of the station.
  for (int dropped = 0; dropped < 4; ++dropped) ReadNonEmptyLine(files);

  std::vector<std::string> area_lines;
  while (!files.AtEndOfData(kSetupChannel)) area_lines.push_back(files.ReadLine(kSetupChannel));
  files.CloseAll();
  const AreaSetup area = AreaSetupOf(area_lines, AreaKey(state.command_line.area));
  state.setup.message_directory = area.message_directory;
  state.setup.message_limit = area.found ? MessageLimitOf(area.limit_line) : 0;
  // Without a limit every message would be number 1, each replacing the one
  // before: nothing is filed until the area has its entry.
  if (state.setup.message_limit == 0) {
    ShowSetupQuestion(state, "area " + state.command_line.area);
    return SetupOutcome::kNoAreaEntry;
  }
  return SetupOutcome::kRead;
}

}  // namespace

SetupOutcome ReadSetupFile(RunState& state) {
  return NamingFile(kSetupFileName, [&] { return ReadSetup(state); });
}

}  // namespace vortane
