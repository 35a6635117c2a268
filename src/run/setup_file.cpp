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

std::vector<SetupArea> SetupAreas(RunState& state) {
  std::map<std::string, std::string> by_area;
  TextFiles& files = state.files;
  try {
    if (!files.Names().FileExists(kSetupFileName, kSetupFileName)) return {};
    files.OpenText(kSetupFileName, kSetupChannel, OpenMode::kRead);
    for (int header = 0; header < 5; ++header) ReadNonEmptyLine(files);
    // As a run reads them: an area line is followed by its limit line, and
    // a line of any other kind is passed over.
    while (!files.AtEndOfData(kSetupChannel)) {
      const std::string line = files.ReadLine(kSetupChannel);
      if (FindText(line, " ") == 0) continue;
      const std::string directory = DirectoryOfAreaLine(line);
      // An area whose lines give no directory files in the station's.
      std::string& area_directory = by_area[AreaKey(line)];
      if (directory.empty()) continue;
      AppendText(area_directory, directory);
      files.ReadLine(kSetupChannel);
    }
  } catch (const Failure& failure) {
    // A setup file cut short or of another form gives what could be read;
    // what the host refused is raised.
    if (failure.code() != kInputPastEndOfFile && failure.code() != kIllegalFunctionCall) {
      files.AbandonAll();
      throw;
    }
  }
  files.AbandonAll();
  std::vector<SetupArea> areas;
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

  const std::string area_key = AreaKey(state.command_line.area);
  state.setup.message_directory.clear();
  state.setup.message_limit = 0;
  while (!files.AtEndOfData(kSetupChannel)) {
    const std::string line = files.ReadLine(kSetupChannel);
    if (!SameText(AreaKey(line), area_key)) continue;
    AppendText(state.setup.message_directory, DirectoryOfAreaLine(line));
    state.setup.message_limit = MessageLimitOf(files.ReadLine(kSetupChannel));
  }
  files.CloseAll();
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
