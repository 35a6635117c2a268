/*
 * Runs the built program twice in the same station, first with --check and then for real, and
 * holds the first one's words against the files the second one leaves. A table gives each case its
 * own preparation and one line the check must print; a common loop does the rest. The loop lists
 * the message directory after the preparation and before the check, since that list shows both
 * that the check changed no names and which files the run made or replaced.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// SALE has a limit of 1000, so its numbers end at .999 and go on at .001; the wrapping case below
// counts on it.
const std::string kSetup =
    "QB1BBS\r\nQB1BBS.#QBR.EU\r\nx\r\nx\r\nx\r\n\r\nDATA MSG\\DATA\\\r\n500\r\n"
    "SALE MSG\\SALE\\\r\n1000\r\n";

// The number goes into the From and Msgid lines, so two messages never have the same bytes. Path
// follows Subject directly, which the case without a Subject line needs for its cut.
std::string Message(int number, const std::string& subject = "Net") {
  return "From    : QB" + std::to_string(number) +
         "AB QB1BBS\r\nTo      : ALL\r\n"
         "Date    : 14 Mar 94 12:05\r\nMsgid   : " +
         std::to_string(number) + "_QB1BBS\r\nSubject : " + subject +
         "\r\nPath    : QB1BBS\r\nHello\r\n";
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the program starts.
void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A directory that cannot be opened gives an empty set, not an exception.
std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// --check says what the run itself then does: both are the run's own steps,
// the check's through a host that writes nothing. For each station, the check
// and then a real run in the same station: the check passes exactly when the
// run exits 0, names the message files the run writes in its order, and the
// ones there now that it replaces.
TEST(CheckAgreementTest, TheCheckSaysWhatTheRunThenDoes) {
  struct Case {
    const char* what;
    const char* area_word;
    // Gets the station's path, after the common setup file and both message directories are in
    // place, and may replace them.
    std::function<void(const std::string&)> make;
    const char* check_says;  // a line the check prints
  };
  const std::vector<Case> cases = {
      {"a working station", "/SALE",
       [](const std::string& s) { Write(s + "/ZELTSALE.MSG", Message(1) + Message(2)); },
       "area SALE: a run would file 2 messages: .001 to .002"},
      {"an area line of two letters", "/AB",
       [](const std::string& s) {
         // Writes over the common setup file, adding a third area line. The area's directory and
         // capture file exist too, so neither can be what is missing.
         Write(s + "/HALDREN.CFG", kSetup + "AB MSG\\AB\\\r\n1000\r\n");
         fs::create_directories(s + "/MSG/AB");
         Write(s + "/ZELTAB.MSG", Message(1));
       },
       "Can't find area AB"},
      {"a counter that is no number and an old message", "/SALE",
       [](const std::string& s) {
         // The expected line replaces SALE.001: with no number to read, filing starts again at
         // .001, where the old message lies.
         Write(s + "/LASTSALE", "abc\r\n");
         Write(s + "/MSG/SALE/SALE.001", "an old message\r\n");
         Write(s + "/ZELTSALE.MSG", Message(1));
       },
       "area SALE: a run would replace 1 message file there now: SALE.001"},
      {"a counter that begins with a byte-order mark", "/SALE",
       [](const std::string& s) {
         // The space after \xbf also ends the escape; a 7 right behind it would be read as another
         // hex digit. The expected number is .001, not .008.
         Write(s + "/LASTSALE", "\xef\xbb\xbf 7\r\n");
         Write(s + "/MSG/SALE/SALE.001", "an old message\r\n");
         Write(s + "/ZELTSALE.MSG", Message(1));
       },
       "area SALE: a run would file 1 message: .001"},
      {"numbers that wrap at the limit", "/SALE",
       [](const std::string& s) {
         // After 998 three messages get .999, .001 and .002, so one file is new and two old ones
         // are replaced.
         Write(s + "/LASTSALE", " 998\r\n");
         Write(s + "/MSG/SALE/SALE.001", "an old message\r\n");
         Write(s + "/MSG/SALE/SALE.002", "an old message\r\n");
         Write(s + "/ZELTSALE.MSG", Message(1) + Message(2) + Message(3));
       },
       "area SALE: a run would file 3 messages: .999, .001 to .002"},
      {"a run that failed for a missing message directory, then made", "/SALE",
       [](const std::string& s) {
         Write(s + "/ZELTSALE.MSG", Message(1) + Message(2));
         fs::remove_all(s + "/MSG/SALE");
         // This first run has to fail for the case to mean anything; the line expected afterwards
         // still gives .001 as the next number.
         EXPECT_EQ(RunCommandIn(s, "'" + BinaryPath() + "' /SALE").status, 1);
         fs::create_directories(s + "/MSG/SALE");
       },
       "next .001; ZELTSALE.MSG"},
      {"a capture with LF line ends", "/SALE",
       [](const std::string& s) {
         std::string text = Message(1);
         std::erase(text, '\r');
         Write(s + "/ZELTSALE.MSG", text);
       },
       "a run would fail: Execution Error # 62"},
      {"a message without its Subject line", "/SALE",
       [](const std::string& s) {
         std::string text = Message(1);
         // Cuts from Subject up to Path, the line's own end included, in the first message only;
         // the second stays whole.
         text.erase(text.find("Subject"), text.find("Path") - text.find("Subject"));
         Write(s + "/ZELTSALE.MSG", text + Message(2));
       },
       "bytes in ZELTSALE.REJ: no Subject line"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    const ScratchDirectory scratch("vortane-agree");
    const std::string station = scratch.PathOf("station");
    Write(station + "/HALDREN.CFG", kSetup);
    fs::create_directories(station + "/MSG/DATA");
    fs::create_directories(station + "/MSG/SALE");
    each.make(station);
    const std::string area = std::string(each.area_word).substr(1);
    const std::string directory = station + "/MSG/" + area;
    const std::set<std::string> before = Names(directory);
    // A replaced file keeps its name, so only its old bytes can show that the run wrote it.
    std::map<std::string, std::string> before_bytes;
    for (const std::string& name : before)
      before_bytes[name] = ReadWholeFile(directory + "/" + name);
    const std::string program = "'" + BinaryPath() + "' ";
    const CommandResult check = RunCommandIn(station, program + "--check " + each.area_word);
    EXPECT_NE(check.output.find(each.check_says), std::string::npos) << check.output;
    EXPECT_EQ(Names(directory), before);
    const CommandResult run = RunCommandIn(station, program + each.area_word);
    // Only success has to agree; two failures may have different exit statuses.
    EXPECT_EQ(check.status == 0, run.status == 0) << check.output << run.output;
    if (run.status != 0) continue;
    // As many message files as the check said are new or replaced, and the
    // ones it said it replaces were there.
    std::size_t written = 0;
    std::string replaced;
    for (const std::string& name : Names(directory)) {
      // Message files are the area, a dot and three characters: SALE.001 has 4 + 4 characters and
      // its dot at index 4. Other files in the directory are not counted.
      if (name.size() != area.size() + 4 || name[area.size()] != '.') continue;
      const std::string bytes = ReadWholeFile(directory + "/" + name);
      if (before.count(name) != 0 && bytes == before_bytes[name]) continue;
      ++written;
      // The set is sorted, so the names are joined in rising order, as in SALE.001, SALE.002.
      if (before.count(name) != 0) replaced += (replaced.empty() ? "" : ", ") + name;
    }
    // Stops before the plural ending, so it matches both 1 message and 3 messages.
    EXPECT_NE(check.output.find("a run would file " + std::to_string(written) + " message"),
              std::string::npos)
        << check.output;
    if (!replaced.empty()) {
      // The line end closes the list, so a check that named further files would not match.
      EXPECT_NE(check.output.find("there now: " + replaced + "\n"), std::string::npos)
          << check.output;
    } else {
      EXPECT_EQ(check.output.find("there now"), std::string::npos) << check.output;
    }
  }
}

}  // namespace
}  // namespace vortane::testing
