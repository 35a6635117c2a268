#include "run/setup_file.h"

#include <string>

#include "base/failure.h"
#include "state/console.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr const char* kSetupFileName = "HALDREN.CFG";

std::string ReadNonEmptyLine(TextFiles& files) {
  for (;;) {
    std::string line = files.ReadLine(kSetupChannel);
    if (!line.empty()) return line;
  }
}

// "1000" allows 999 messages; otherwise the first character stands for
// hundreds, and anything that gives fewer than 200 allows 199.
int MessageLimitOf(const std::string& limit_line) {
  if (SameText(limit_line, "1000")) return 999;
  const double limit = TextToNumber(JoinText({LeftPart(limit_line, 1), "00"})) - 1;
  return limit < 200 ? 199 : NearestWhole(limit);
}

// The first four characters, space-padded: how area lines are matched.
std::string AreaKey(const std::string& text) { return LeftPart(JoinText({text, "   "}), 4); }

// The bell and the question that ends a run the setup file cannot serve.
void ShowSetupQuestion(RunState& state, const std::string& missing) {
  SoundBell(state);
  const std::string message = "*** Vortane ERROR *** Can't find " + missing + ", have you edited " +
                              std::string(kSetupFileName) + " ? ";
  WriteConsole(state, message, true);
  CopyFailureMessage(state, message);
}

}  // namespace

SetupOutcome ReadSetupFile(RunState& state) {
  state.failure.current_file_name = kSetupFileName;
  if (!state.files.FileExists(kSetupFileName, kSetupFileName)) {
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
    // The directory runs from the first space; blanks and control bytes in
    // it are dropped. A line without a space has no directory part at all.
    const std::string directory_part = MidPart(line, FindText(line, " "), kTextLimit);
    std::string directory;
    for (const char c : directory_part) {
      if (static_cast<unsigned char>(c) > 32) directory.push_back(c);
    }
    AppendText(state.setup.message_directory, directory);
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

}  // namespace vortane
