/*
 * Checks how a pass gets its message number: one more than the area's counter file holds, or 1
 * again past the limit, seen both as a file extension and as the new counter text. A pass calls
 * TakeMessageNumber and then KeepMessageNumber, and the run's state carries the count from one
 * pass to the next. The tests cover single passes, passes inside a filing batch, the arithmetic by
 * itself, and counter files that cannot be read.
 */
#include "filing/numbering.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "state/group_commit.h"
#include "state/run_state.h"
#include "support/raised_code.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

using testing::TempStation;

// A pass's number, taken and kept as a pass that ends without a failure does.
void TakeAndKeep(RunState& state) {
  TakeMessageNumber(state);
  KeepMessageNumber(state);
}

class NumberingTest : public ::testing::Test {
 protected:
  // No counter file is made here; a test that needs one writes LASTDATA, which is LAST followed by
  // the area.
  NumberingTest() {
    state.command_line.area = "DATA";
    state.setup.message_limit = 199;
  }

  TempStation station;
  Host host = station.MakeHost();
  RunState state{host};
};

// The number extension and the counter file after one pass.
using Pass = std::pair<std::string, std::string>;

// No counter_file means the file is absent, which starts the count at 1, unlike an empty file,
// which fails. The length of passes sets how many are run.
struct SequenceCase {
  const char* name;
  int message_limit;
  std::optional<std::string> counter_file;  // before the first pass
  std::vector<Pass> passes;
};

TEST_F(NumberingTest, SequencesOfPasses) {
  // The limit itself is still used: 198 gives 199, then 200 is past it and becomes 1. With a limit
  // of 0, 7 gives 8, which is past it too, hence 1 each time. The extension is the number's text
  // filled with zeros on the left to three characters: 42 gives .042, 3.5 gives .3.5 and -4 gives
  // .0-4. The counter has a space where a negative number has its sign.
  const std::vector<SequenceCase> cases = {
      {"no counter file", 199, std::nullopt, {{".001", " 1\r\n"}, {".002", " 2\r\n"}}},
      {"counter holding 4", 199, " 4\r\n", {{".005", " 5\r\n"}}},
      {"wrap after the limit",
       199,
       " 198\r\n",
       {{".199", " 199\r\n"}, {".001", " 1\r\n"}, {".002", " 2\r\n"}}},
      {"three digits up to 999", 999, " 998\r\n", {{".999", " 999\r\n"}, {".001", " 1\r\n"}}},
      {"limit lowered below the counter", 199, " 500\r\n", {{".001", " 1\r\n"}}},
      {"area without a limit",
       0,
       " 7\r\n",
       {{".001", " 1\r\n"}, {".001", " 1\r\n"}, {".001", " 1\r\n"}}},
      {"counter holding 0", 199, " 0\r\n", {{".001", " 1\r\n"}}},
      {"counter holding letters", 199, "abc\r\n", {{".001", " 1\r\n"}}},
      {"empty first line", 199, "\r\n 9\r\n", {{".001", " 1\r\n"}}},
      {"only the first line counts", 199, " 41\r\n 77\r\n", {{".042", " 42\r\n"}}},
      {"no line end", 199, " 41", {{".042", " 42\r\n"}}},
      {"fraction edited by hand", 199, " 2.5\r\n", {{".3.5", " 3.5\r\n"}, {".4.5", " 4.5\r\n"}}},
      {"fraction wraps past the limit", 199, " 198.5\r\n", {{".001", " 1\r\n"}}},
      {"negative edited by hand",
       199,
       "-5\r\n",
       {{".0-4", "-4\r\n"},
        {".0-3", "-3\r\n"},
        {".0-2", "-2\r\n"},
        {".0-1", "-1\r\n"},
        {".001", " 1\r\n"}}},
  };
  for (const auto& each : cases) {
    // A station and a run for each case, since the counter file and the state would carry a number
    // over into the next.
    TempStation fresh;
    Host fresh_host = fresh.MakeHost();
    RunState run(fresh_host);
    run.command_line.area = "DATA";
    run.setup.message_limit = each.message_limit;
    if (each.counter_file) fresh.WriteFile("LASTDATA", *each.counter_file);
    std::vector<Pass> seen;
    for (std::size_t i = 0; i < each.passes.size(); ++i) {
      TakeAndKeep(run);
      seen.emplace_back(run.filing.number_extension, fresh.ReadFile("LASTDATA"));
    }
    EXPECT_EQ(seen, each.passes) << each.name;
  }
}

TEST_F(NumberingTest, CounterFileBelongsToTheArea) {
  state.command_line.area = "SALE";
  station.WriteFile("LASTDATA", " 50\r\n");
  station.WriteFile("LASTSALE", " 20\r\n");
  TakeAndKeep(state);
  EXPECT_EQ(state.filing.number_extension, ".021");
  EXPECT_EQ(station.ReadFile("LASTSALE"), " 21\r\n");
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 50\r\n");
}

TEST_F(NumberingTest, CounterFileGoneMidRunStillAdvances) {
  station.WriteFile("LASTDATA", " 41\r\n");
  TakeAndKeep(state);
  ASSERT_EQ(state.filing.number_extension, ".042");
  // With the file gone, the count can only come from the run's state: 42 leads to 43, not to 1 as
  // in a fresh run.
  std::remove(station.PathOf("LASTDATA").c_str());
  TakeAndKeep(state);
  EXPECT_EQ(state.filing.number_extension, ".043");
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 43\r\n");
}

// Inside a batch a pass counts on from the text the pass before wrote; once a
// commit has put the counter file in place, a later change to it counts.
TEST_F(NumberingTest, BatchCountsOnUntilItsCommitThenReadsTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> after_commit;  // nullopt: the file removed
    const char* then;
  };
  const Case cases[] = {
      {"edited after the commit", " 150\r\n", ".151"},
      {"removed after the commit", std::nullopt, ".005"},
      {"left as it was", " 4\r\n", ".005"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempStation fresh;
    Host fresh_host = fresh.MakeHost();
    RunState run(fresh_host);
    run.command_line.area = "DATA";
    run.setup.message_limit = 199;
    OpenFilingBatch(run);
    std::vector<std::string> seen;
    // A pass that filed a message, one that filed none, two more that did.
    for (const bool filed : {true, false, true, true}) {
      // A pass that files nothing still uses up its number, so .003 follows .002.
      TakeAndKeep(run);
      seen.push_back(run.filing.number_extension);
      if (filed) CommitWhenFull(run);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{".001", ".002", ".003", ".004"}));
    CloseFilingBatch(run);
    ASSERT_EQ(fresh.ReadFile("LASTDATA"), " 4\r\n");
    // The file is changed after this batch opens, so .151 shows that the first pass reads it, not
    // the opening. With the file removed, the 4 held in the state gives .005.
    OpenFilingBatch(run);
    if (each.after_commit) {
      fresh.WriteFile("LASTDATA", *each.after_commit);
    } else {
      std::remove(fresh.PathOf("LASTDATA").c_str());
    }
    TakeAndKeep(run);
    EXPECT_EQ(run.filing.number_extension, each.then);
    CloseFilingBatch(run);
  }
}

// One more than the last, as the counter holds it, and 1 again past the
// limit or where one more is 0.
TEST(NumberAfterTest, OneMoreThanTheLastWithinTheLimit) {
  struct Case {
    double last;
    int limit;
    float next;
  };
  // These values are exact in double and float alike, so they can be compared for equality.
  const std::vector<Case> cases = {
      {41, 999, 42}, {998, 999, 999}, {999, 999, 1}, {1500, 999, 1},
      {-1, 999, 1},  {-5, 999, -4},   {0, 0, 1},     {2.5, 999, 3.5},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(NumberAfter(each.last, each.limit), each.next) << each.last << " " << each.limit;
  }
  EXPECT_EQ(NumberAfterCounter(" 41", 999), 42);
  EXPECT_EQ(NumberAfterCounter("", 999), 1);
  // 1E39 is beyond the range of a float, about 3.4E38, so it fails where 1500 merely goes back to
  // 1.
  EXPECT_EQ(testing::RaisedCode([] { NumberAfterCounter(" 1E39", 999); }), kOverflow);
}

TEST_F(NumberingTest, UnreadableCounterFileFailsAndStaysAsItWas) {
  // Byte 1A is the DOS end-of-file mark, so the 5 behind it is not reached and the file reads as
  // empty.
  const std::vector<std::pair<std::string, ErrorCode>> cases = {
      {"", kInputPastEndOfFile},
      {"\x1a 5\r\n", kInputPastEndOfFile},
      {" 1E39\r\n", kOverflow},
  };
  for (const auto& [counter_file, code] : cases) {
    station.WriteFile("LASTDATA", counter_file);
    EXPECT_EQ(testing::RaisedCode([&] { TakeMessageNumber(state); }), code) << counter_file;
    EXPECT_EQ(testing::RaisedFile([&] { TakeMessageNumber(state); }), "LASTDATA");
    EXPECT_EQ(station.ReadFile("LASTDATA"), counter_file);
    // The cases share one state, so open files are closed before the next case writes LASTDATA
    // again.
    state.files.CloseAll();
  }
}

}  // namespace
}  // namespace vortane
