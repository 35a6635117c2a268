#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "filing/index_files.h"
#include "filing/numbering.h"
#include "state/group_commit.h"
#include "state/run_state.h"
#include "support/raised_code.h"
#include "support/recording_host_files.h"
#include "support/sweep_station.h"

namespace vortane::testing {
namespace {

using namespace std::string_literals;

// Index lines of the given numbers, as an earlier run wrote them, each with
// its line end.
std::string OldIndexLines(int first, int last) {
  std::string bytes;
  for (int number = first; number <= last; ++number) {
    char extension[16];
    std::snprintf(extension, sizeof extension, ".%03d", number);
    bytes += std::string(extension) + " < QB1OLD,  old " + std::to_string(number) + "\r\n";
  }
  return bytes;
}

// A station to file messages into: area DATA in the message directory the
// setup file gives, the files it holds, and how many messages come. A change
// may be made to its files whenever a batch has been put in place.
struct FilingCase {
  const char* name;
  std::string message_directory;
  int message_limit;
  std::map<std::string, std::string> files;  // by path below the station
  int messages;
  // Subjects, one a message in turn; "" for one of its own.
  std::vector<std::string> subjects;
  // The first message is one a killed run may have indexed already.
  bool filed_again = false;
  std::function<void(TempStation&, int batch)> after_commit;
};

// What filing the messages left: every file, and the failure that ended it.
struct Filed {
  Snapshot files;
  ErrorCode code = ErrorCode::kNone;
  std::string failed_file;
  // The openings for reading of each index file, in each batch.
  std::vector<std::map<std::string, long>> index_readings;
};

std::string SubjectLine(const FilingCase& station, int message) {
  if (station.subjects.empty()) return "Subject : Bulletin " + std::to_string(message);
  const std::string& subject =
      station.subjects[static_cast<std::size_t>(message) % station.subjects.size()];
  return "Subject : " + (subject.empty() ? "Bulletin " + std::to_string(message) : subject);
}

// The index files a channel opened for reading since the batch began; the
// batch opens a file it copies otherwise.
std::map<std::string, long> IndexReadings(const RecordingHostFiles& host, std::size_t from) {
  std::map<std::string, long> readings;
  const std::vector<RecordedCall>& calls = host.Calls();
  for (std::size_t at = from; at < calls.size(); ++at) {
    const RecordedCall& call = calls[at];
    if (call.kind == HostCall::kOpen && call.path.ends_with(".IDX") && call.flags == O_RDONLY) {
      ++readings[call.path];
    }
  }
  return readings;
}

// Files the messages as the capture loop does, in batches: the number, the
// index line, the commit when the batch is full.
Filed FileMessages(const FilingCase& station, bool recall) {
  TempStation files;
  files.MakeDirectory("BBS/DATA");
  files.MakeDirectory("MSG");
  for (const auto& [path, bytes] : station.files) files.WriteFile(path, bytes);
  RecordingHostFiles host_files(files.Files());
  Host host = files.MakeHost(host_files);
  RunState state(host);
  state.command_line.area = "DATA";
  state.setup.message_directory = station.message_directory;
  state.setup.message_limit = station.message_limit;
  state.filing.index_lines.assign(102, std::string());
  state.filing.recall_files = recall;
  state.files.Names().RecallAnswers(recall);

  Filed filed;
  std::size_t batch_begins = 0;
  try {
    OpenFilingBatch(state);
    int batch = 0;
    for (int message = 0; message < station.messages; ++message) {
      TakeMessageNumber(state);
      KeepMessageNumber(state);
      const std::string index_line =
          BuildIndexLine(state.filing.number_extension, "QB1ABC", SubjectLine(station, message));
      if (!station.filed_again || message != 0 || !IndexFileEndsWith(state, index_line)) {
        RecordIndexLine(state, index_line);
      }
      CommitWhenFull(state);
      if (state.filing.held_messages != 0) continue;
      filed.index_readings.push_back(IndexReadings(host_files, batch_begins));
      batch_begins = host_files.Calls().size();
      if (station.after_commit) station.after_commit(files, ++batch);
    }
    CloseFilingBatch(state);
  } catch (const Failure& failure) {
    filed.code = failure.code();
    filed.failed_file = failure.file();
    EndBatchAfterFailure(state);
  }
  filed.index_readings.push_back(IndexReadings(host_files, batch_begins));
  filed.files = TakeSnapshot(files);
  return filed;
}

FilingCase Station(const char* name, const std::string& message_directory, int message_limit,
                   const std::map<std::string, std::string>& files, int messages) {
  FilingCase station;
  station.name = name;
  station.message_directory = message_directory;
  station.message_limit = message_limit;
  station.files = files;
  station.messages = messages;
  return station;
}

std::vector<FilingCase> FilingCases() {
  const std::string data = "BBS\\DATA\\";
  const std::string forty = OldIndexLines(1, 40);
  const std::string nul_lines = [] {
    std::string bytes;
    for (int line = 10; line < 40; ++line) bytes += "\0.0"s + std::to_string(line) + "\0 x\r\n"s;
    return bytes + std::string(40000, '\0') + "\r\n";
  }();
  std::vector<FilingCase> cases = {
      Station("a new station", data, 199, {}, 450),
      Station("an earlier run's files", data, 199,
              {{"LASTDATA", " 150\r\n"},
               {"BBS/DATA/DATA1.IDX", OldIndexLines(100, 150)},
               {"BBS/DATA/DATA0.IDX", OldIndexLines(1, 99)}},
              300),
      Station("limit 999", data, 999, {{"LASTDATA", " 950\r\n"}}, 200),
      Station("no line end at the end", data, 199,
              {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", forty.substr(0, forty.size() - 2)}},
              300),
      Station("a CR alone at the end", data, 199,
              {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", forty.substr(0, forty.size() - 1)}},
              300),
      Station("a line feed at the end", data, 199,
              {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", forty + ".041 < QB1OLD,\n"}}, 300),
      Station(
          "an end-of-file mark and old bytes near the end", data, 199,
          {{"LASTDATA", " 40\r\n"},
           {"BBS/DATA/DATA0.IDX", forty + "\x1a" + "the tail that appended lines write over\r\nx"}},
          300),
      Station(
          "an end-of-file mark far from the end", data, 199,
          {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", forty + "\x1a" + std::string(300, 'z')}},
          300),
      Station("a file that begins with a mark", data, 199, {{"BBS/DATA/DATA0.IDX", "\x1a" + forty}},
              300),
      Station("an empty index file", data, 199, {{"BBS/DATA/DATA0.IDX", ""}}, 120),
      Station("NUL bytes in the lines", data, 199,
              {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", nul_lines}}, 300),
      Station("a hundred and fifty lines", data, 199,
              {{"LASTDATA", " 110\r\n"},
               {"BBS/DATA/DATA1.IDX", OldIndexLines(100, 199) + OldIndexLines(100, 149)}},
              150),
      Station("a number twice in a full file", data, 199,
              {{"LASTDATA", " 110\r\n"},
               {"BBS/DATA/DATA1.IDX", OldIndexLines(100, 198) + OldIndexLines(111, 111)}},
              150),
      Station("subjects that do not read back as written", data, 199, {}, 300),
      Station("a message filed again, its line there", data, 199,
              {{"LASTDATA", " 40\r\n"},
               {"BBS/DATA/DATA0.IDX", forty + ".041 < QB1ABC,  Bulletin 0\r\n"}},
              80),
      Station("a message filed again, its line not there", data, 199,
              {{"LASTDATA", " 40\r\n"}, {"BBS/DATA/DATA0.IDX", forty}}, 80),
      Station("a message filed again, its line the hundredth of a hundred and fifty", data, 199,
              {{"LASTDATA", " 40\r\n"},
               {"BBS/DATA/DATA0.IDX",
                OldIndexLines(1, 99) + ".041 < QB1ABC,  Bulletin 0\r\n" + OldIndexLines(1, 50)}},
              1),
      Station("files changed by another between batches", data, 199, {}, 400),
      Station("a lower-case message directory", "bbs\\data\\", 199, {}, 150),
      Station("the message directory spelt anew between batches", data, 199, {}, 300),
      Station("a message directory without its separator", "MSG\\D", 199, {}, 2),
      Station("a message directory without its separator, many messages", "MSG\\D", 199, {}, 150),
      Station("a counter edited to a fraction", data, 199, {{"LASTDATA", " 2.5\r\n"}}, 150),
      Station("a negative counter", data, 199, {{"LASTDATA", "-5\r\n"}}, 80),
      Station("an empty counter file", data, 199, {{"LASTDATA", ""}}, 3),
      Station("a message directory that is not there", "NOWHERE\\", 199, {}, 3),
      Station("a wildcard in the message directory", "BB?\\DATA\\", 199, {}, 3),
      Station("an index file that is a directory", data, 199, {{"BBS/DATA/DATA0.IDX/X", ""}}, 3),
      Station("lines that run past the reach once appended to", data, 199,
              {{"BBS/DATA/DATA0.IDX", std::string(std::size_t{101} * 32769 - 10, '\0')}}, 3),
  };
  for (FilingCase& station : cases) {
    const std::string name = station.name;
    if (name == "subjects that do not read back as written") {
      station.subjects = {"",   "a\nb", "ends in a line feed\n", "", "x\n\ry", "with \0 in it"s,
                          "\r", ""};
    }
    if (name.starts_with("a message filed again")) station.filed_again = true;
    if (name == "the message directory spelt anew between batches") {
      // In lower case after the first batch, back in upper case and then
      // gone after the next ones; the counter file goes with it, so that its
      // reading finds what it knew of the directories no longer holds.
      station.after_commit = [](TempStation& files, int batch) {
        const auto respell = [&](const char* from, const char* to) {
          std::rename(files.PathOf(from).c_str(), files.PathOf(to).c_str());
          std::remove(files.PathOf("LASTDATA").c_str());
        };
        if (batch == 1) respell("BBS/DATA", "BBS/data");
        if (batch == 2) respell("BBS/data", "BBS/DATA");
        if (batch == 3) respell("BBS/DATA", "BBS/gone");
      };
    }
    if (name == "files changed by another between batches") {
      // Batches end at the messages .064, .128, .192, .057 and .121: the
      // files of hundreds 0, 1, 1, 0 (by then full) and 1 are the ones the
      // steps know.
      station.after_commit = [](TempStation& files, int batch) {
        const std::string data0 = "BBS/DATA/DATA0.IDX";
        if (batch == 1) files.WriteFile(data0, files.ReadFile(data0) + ".999 < OUTSIDE\r\n");
        if (batch == 2) std::remove(files.PathOf("BBS/DATA/DATA1.IDX").c_str());
        if (batch == 3) std::remove(files.PathOf("LASTDATA").c_str());
        if (batch == 4) files.WriteFile(data0, OldIndexLines(1, 99) + "x\r\n");
        if (batch == 5) files.WriteFile("LASTDATA", " 7\r\nmore\r\n");
      };
    }
  }
  return cases;
}

// Whatever a step knows of a file it wrote, or looked up and found in the
// batch, gives what reading and looking it up again would: every station
// files the same with and without it, and with it no index file is read
// twice in a batch.
TEST(FilingRecallTest, EveryStationFilesAlikeWithAndWithoutRecall) {
  for (const FilingCase& station : FilingCases()) {
    SCOPED_TRACE(station.name);
    const Filed recalled = FileMessages(station, true);
    const Filed read = FileMessages(station, false);
    EXPECT_EQ(recalled.code, read.code);
    EXPECT_EQ(recalled.failed_file, read.failed_file);
    EXPECT_EQ(recalled.files.size(), read.files.size());
    for (const auto& [path, bytes] : read.files) {
      // Compared whole, shown only when short.
      const auto found = recalled.files.find(path);
      if (found == recalled.files.end()) {
        ADD_FAILURE() << path << " missing";
      } else if (bytes.size() < 20000) {
        EXPECT_EQ(found->second, bytes) << path;
      } else {
        EXPECT_TRUE(found->second == bytes) << path;
      }
    }
    // A read that the step learnt would fail is left to fail.
    if (recalled.code != ErrorCode::kNone) continue;
    for (const auto& readings : recalled.index_readings) {
      for (const auto& [path, count] : readings) EXPECT_LE(count, 1) << path;
    }
  }
}

// The rules' results of the stations of note.
TEST(FilingRecallTest, StationsOfNoteFileAsTheRulesSay) {
  const std::vector<FilingCase> cases = FilingCases();
  const auto filed = [&](const std::string& name) {
    for (const FilingCase& station : cases) {
      if (station.name == name) return FileMessages(station, true);
    }
    ADD_FAILURE() << name;
    return Filed{};
  };
  // The look-up of MSG\DDATA0.IDX gives DDATA0.IDX, never DATA0.IDX: the file
  // counts as missing and is made anew with each message's line.
  Filed prefix = filed("a message directory without its separator");
  EXPECT_EQ(prefix.files["MSG/DDATA0.IDX"], ".002 < QB1ABC,  Bulletin 1\r\n");
  EXPECT_EQ(prefix.files["LASTDATA"], " 2\r\n");
  prefix = filed("a message directory without its separator, many messages");
  EXPECT_EQ(prefix.files["MSG/DDATA1.IDX"], ".150 < QB1ABC,  Bulletin 149\r\n");

  // Lines appended past a mark more than 128 bytes before the end are never
  // read: the file keeps its forty lines to read, and every line is appended.
  std::string appended;
  // Messages 0 to 58 take .041 to .099, messages 159 to 257 .001 to .099.
  for (const auto& [first, message] : {std::pair{41, 0}, std::pair{1, 159}}) {
    for (int number = first; number <= 99; ++number) {
      char extension[16];
      std::snprintf(extension, sizeof extension, ".%03d", number);
      appended += std::string(extension) + " < QB1ABC,  Bulletin " +
                  std::to_string(message + number - first) + "\r\n";
    }
  }
  EXPECT_EQ(filed("an end-of-file mark far from the end").files.at("BBS/DATA/DATA0.IDX"),
            OldIndexLines(1, 40) + "\x1a" + std::string(300, 'z') + appended);

  // A killed run appends a message's line only to a file of fewer than a
  // hundred: in a longer one, the line is recorded as the rules say.
  std::string full = OldIndexLines(1, 99) + ".041 < QB1ABC,  Bulletin 0\r\n";
  full.replace(full.find(".041"), OldIndexLines(41, 41).size(), ".041 < QB1ABC,  Bulletin 0\r\n");
  EXPECT_EQ(filed("a message filed again, its line the hundredth of a hundred and fifty")
                .files.at("BBS/DATA/DATA0.IDX"),
            full);

  // The line of NUL bytes grows past the reach with the first line appended to
  // it: the next message's read fails, naming the file.
  const Filed past_reach = filed("lines that run past the reach once appended to");
  EXPECT_EQ(past_reach.code, kIllegalFunctionCall);
  EXPECT_EQ(past_reach.failed_file, "BBS\\DATA\\DATA0.IDX");
  EXPECT_EQ(past_reach.files.at("LASTDATA"), " 2\r\n");
}

}  // namespace
}  // namespace vortane::testing
