/*
 * Checks the journal in which a run records its progress: the bytes of each kind of entry, what
 * opening a journal gives back, and what it refuses to open. Small builders make one entry of each
 * kind with fixed values, and the tests turn them into journal lines or into readable descriptions
 * to compare. A journal is opened for a path first; appending and removing then work on that file
 * without being given its name again.
 */
#include "state/progress_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix_host_files.h"
#include "store/journal.h"
#include "support/raised_code.h"
#include "support/scratch_directory.h"
#include "textio/text_files.h"

namespace vortane {
namespace {

using testing::ScratchDirectory;

// An intent whose index line holds what the radio may send: spaces, line
// ends, bytes 0 and 255.
ProgressEntry Intent(std::uint64_t end) {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kFile;
  entry.intent.pass_start = {120, true};
  entry.intent.end = {end, false};
  entry.intent.digest = 0xfedcba9876543210ULL;
  entry.intent.message_number = 3.5F;
  entry.intent.number_extension = ".3.5";
  entry.intent.filing_date = {1994, 3, 14};
  // The zero byte is added as a single character because a string literal would end at it; the
  // byte 255 follows as a literal of its own.
  entry.intent.index_line = std::string(".003 < QB1ABC,  A\nB\rC ") + '\0' + "\xff";
  return entry;
}

// A pass that filed nothing, and what followed an end-of-file mark.
ProgressEntry Pass(std::uint64_t end) {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kPass;
  entry.intent.pass_start = {500, true};
  entry.intent.end = {end, false};
  entry.intent.digest = 0x0123456789abcdefULL;
  entry.intent.message_number = 316;
  return entry;
}

// Text set aside is recorded by its end offset alone, so the other fields of the intent stay at
// their defaults and do not appear in the line.
ProgressEntry SetAsideTo(std::uint64_t end) {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kSetAside;
  entry.intent.end.offset = end;
  return entry;
}

ProgressEntry Report() {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kReport;
  entry.date_text = "03-14-1994";
  entry.time_text = "12:05:00";
  entry.report_file = {true, 1234};
  return entry;
}

// The entry as a complete journal line, with its closing check digits and line end, as it stands
// when nothing comes before it.
std::string Line(const ProgressEntry& entry) {
  std::string line;
  AppendProgressEntry(line, entry);
  return line;
}

// Gives an entry as text, so that a failed comparison shows which field differs. Each kind lists
// fields of its own, and a "+" after an offset stands for its look-ahead flag: Pass(700) begins
// "pass 500+ 700", and Report() gives "report 03-14-1994 12:05:00 1 1234".
std::string Describe(const ProgressEntry& entry) {
  const FilingIntent& intent = entry.intent;
  switch (entry.kind) {
    case ProgressEntry::Kind::kFile:
      return "file " + std::to_string(intent.pass_start.offset) +
             (intent.pass_start.look_ahead ? "+" : "") + " " + std::to_string(intent.end.offset) +
             (intent.end.look_ahead ? "+" : "") + " " + std::to_string(intent.digest) + " " +
             std::to_string(intent.message_number) + " " + intent.number_extension + " " +
             std::to_string(intent.filing_date.year) + "-" +
             std::to_string(intent.filing_date.month) + "-" +
             std::to_string(intent.filing_date.day) + " [" + intent.index_line + "]";
    case ProgressEntry::Kind::kReport:
      return "report " + entry.date_text + " " + entry.time_text + " " +
             std::to_string(entry.report_file.exists) + " " +
             std::to_string(entry.report_file.size);
    case ProgressEntry::Kind::kReported:
      return "reported";
    case ProgressEntry::Kind::kPass:
      return "pass " + std::to_string(intent.pass_start.offset) +
             (intent.pass_start.look_ahead ? "+" : "") + " " + std::to_string(intent.end.offset) +
             " " + std::to_string(intent.digest) + " " + std::to_string(intent.message_number);
    case ProgressEntry::Kind::kSetAside:
      return "aside " + std::to_string(intent.end.offset);
  }
  return "?";
}

// Comparing the descriptions as lists checks the number and the order of the entries as well as
// their fields.
std::vector<std::string> Described(const std::vector<ProgressEntry>& entries) {
  std::vector<std::string> described;
  described.reserve(entries.size());
  for (const auto& entry : entries) described.push_back(Describe(entry));
  return described;
}

// A journal as a run finds it (none, whole, torn by a kill, damaged, an
// earlier version's record), what opening it gives, and what it holds after
// one more entry.
TEST(ProgressRecordTest, OpeningAndAppendingKeepOnlyWholeEntries) {
  ProgressEntry reported;
  reported.kind = ProgressEntry::Kind::kReported;
  const std::string intent = Line(Intent(500));
  // Changes one digit and leaves the check digits at the end of the line as they were, so the line
  // still has the form of an entry but no longer matches its check.
  const std::string damaged = [&] {
    std::string line = intent;
    line[5] = '2';  // the pass start 120 becomes 220
    return line;
  }();
  // What an earlier version began its record with: passed over.
  const std::string earlier_identity = JournalLine("capture 7 42");
  // The field "before" only tells whether a journal exists; its text comes from "bytes". In
  // "after", the new entry must follow the last good line directly: a torn or damaged line is
  // gone, and so is a good Report() behind a damaged one, while an earlier version's line stays in
  // the file although it is not among the given entries.
  const struct {
    const char* name;
    const char* before;  // nullptr: no journal
    std::string bytes;
    std::vector<ProgressEntry> given;
    std::string after;
  } cases[] = {
      {"no journal", nullptr, "", {}, Line(reported)},
      {"whole entries",
       "",
       intent + Line(Report()),
       {Intent(500), Report()},
       intent + Line(Report()) + Line(reported)},
      {"passes that filed nothing and text set aside",
       "",
       intent + Line(Pass(700)) + Line(SetAsideTo(9000)),
       {Intent(500), Pass(700), SetAsideTo(9000)},
       intent + Line(Pass(700)) + Line(SetAsideTo(9000)) + Line(reported)},
      {"a torn last entry is cut off",
       "",
       intent + Line(Intent(900)).substr(0, 30),
       {Intent(500)},
       intent + Line(reported)},
      {"an entry without its line end is torn",
       "",
       intent.substr(0, intent.size() - 1),
       {},
       Line(reported)},
      {"a damaged entry ends the good ones",
       "",
       intent + damaged + Line(Report()),
       {Intent(500)},
       intent + Line(reported)},
      {"an earlier version's record",
       "",
       earlier_identity + intent,
       {Intent(500)},
       earlier_identity + intent + Line(reported)},
      {"an empty journal", "", "", {}, Line(reported)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ScratchDirectory directory("vortane-progress");
    const std::string path = directory.PathOf(".vortane-journal-VORTANE.MSG");
    if (each.before != nullptr) directory.WriteFile(".vortane-journal-VORTANE.MSG", each.bytes);
    PosixHostFiles host;
    TextFiles files(host);
    ProgressJournal journal(host, files);
    // The second argument limits the size of a journal that is accepted; 1 << 20 bytes is far
    // above what these cases hold.
    EXPECT_EQ(Described(journal.OpenFor(path, 1 << 20)), Described(each.given));
    // The file is compared only after this append, because a torn rest left in place would run
    // together with the new line and spoil it too.
    journal.Append(reported);
    EXPECT_EQ(directory.ReadFile(".vortane-journal-VORTANE.MSG"), each.after);
    journal.Remove();
    EXPECT_FALSE(directory.Exists(".vortane-journal-VORTANE.MSG"));
  }
}

// A link, a FIFO or a file larger than any run writes in the journal's
// place is refused, never followed, waited on or read; a link's target stays
// as it was.
TEST(ProgressRecordTest, WhatIsNoJournalIsRefused) {
  ScratchDirectory directory("vortane-progress");
  directory.WriteFile("target", "keep\n");
  const std::string path = directory.PathOf(".vortane-journal-VORTANE.MSG");
  // Each of these puts something else under the journal's name when it is called in the loop; the
  // last one is a plain file of 2000 bytes, twice the limit of 1000 given below.
  const std::vector<std::function<void()>> plants = {
      [&] { ASSERT_EQ(::symlink(directory.PathOf("target").c_str(), path.c_str()), 0); },
      [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
      [&] { directory.WriteFile(".vortane-journal-VORTANE.MSG", std::string(2000, 'x')); },
  };
  for (const auto& plant : plants) {
    ::unlink(path.c_str());
    // The name has to be free by now: symlink and mkfifo fail on an existing name, and opening the
    // FIFO of the turn before for writing would wait for a reader. The unlink above takes away a
    // link itself, not its target, and finds nothing on the first turn.
    plant();
    PosixHostFiles host;
    TextFiles files(host);
    ProgressJournal journal(host, files);
    EXPECT_EQ(testing::RaisedCode([&] { journal.OpenFor(path, 1000); }), kPathFileAccessError);
    EXPECT_EQ(directory.ReadFile("target"), "keep\n");
  }
}

// Each kind of entry as the bytes of its line, which later runs read: the
// largest offsets, an empty report file, a line past the lines before it.
TEST(ProgressRecordTest, EachEntryIsTheseBytes) {
  // The largest 64-bit value, 2^64 - 1, must be written in full as a decimal number.
  ProgressEntry far_pass = Pass(18446744073709551615ULL);
  ProgressEntry new_report = Report();
  new_report.report_file = {false, 0};
  ProgressEntry reported;
  reported.kind = ProgressEntry::Kind::kReported;
  // Offsets are decimal, each followed by its look-ahead flag as 1 or 0. The message number is
  // written as the bits of a 32-bit float, so 3.5 is 40600000 and 316 is 439e0000, and free text
  // is written in hex, so ".3.5" is 2e332e35 and no space or line end in it can split the line.
  // The last 16 digits are the line's check.
  const struct {
    ProgressEntry entry;
    const char* bytes;
  } cases[] = {
      {Intent(4096),
       "file 120 1 4096 0 fedcba9876543210 40600000 2e332e35 1994-03-14 "
       "2e303033203c205142314142432c2020410a420d432000ff 99642b77fbc264fc\n"},
      {far_pass, "pass 500 1 18446744073709551615 0 0123456789abcdef 439e0000 2736acf22fe4e00e\n"},
      {SetAsideTo(0), "aside 0 52e1a988652b55a1\n"},
      {Report(), "report 30332d31342d31393934 31323a30353a3030 1 0 0 1234 d4f6abf120b3c730\n"},
      {new_report, "report 30332d31342d31393934 31323a30353a3030 0 0 0 0 0fd5ce12af2ae930\n"},
      {reported, "reported 733d3997dcd0edce\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Line(c.entry), c.bytes);
    // With a line already in the string, the entry must get the same check digits as alone: the
    // check covers the entry's own line and not the text before it.
    std::string after = "begin c8041c096ad6524c\n";
    AppendProgressEntry(after, c.entry);
    EXPECT_EQ(after, std::string("begin c8041c096ad6524c\n") + c.bytes);
  }
}

}  // namespace
}  // namespace vortane
