#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// The address space the program is given, in KiB: a few times what a run
// needs, and far less than the capture's long stretches.
constexpr const char* kAddressLimit = "100000";
constexpr std::uint64_t kLongStretch = std::uint64_t{200} << 20;
// What a piece set aside keeps of its bytes.
constexpr std::size_t kPieceKept = std::size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kMessage =
    "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
    "Msgid   : 1_QB1BBS\r\nSubject : Long\r\nPath    : QB1BBS\r\n";
const std::string kNextMessage =
    "From    : QB1DEF QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:06\r\n"
    "Msgid   : 2_QB1BBS\r\nSubject : After\r\nPath    : QB1BBS\r\n73\r\n";

// The demo station, its capture file written by the case; every run is given
// little address space, so that a stretch of the capture or journal read
// whole ends it.
class BoundedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kAddressSanitizer) {
      GTEST_SKIP() << "an AddressSanitizer build reserves more address space than the limit";
    }
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  }

  std::string In(const std::string& name) const { return station_ + "/" + name; }

  CommandResult RunLimited() const {
    return RunCommandIn(station_, std::string("ulimit -v ") + kAddressLimit + " && timeout 60 '" +
                                      BinaryPath() + "'");
  }

  const ScratchDirectory scratch_{"vortane-bounded"};
  const std::string station_ = scratch_.PathOf("station");
};

// The file's bytes, then nothing up to the offset (a hole the host need not
// store), then the tail.
void WriteWithHole(const std::string& path, const std::string& bytes, std::uint64_t hole_end,
                   const std::string& tail) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.seekp(static_cast<std::streamoff>(hole_end));
  file << tail;
}

// The bytes, a long stretch of one byte, then the tail.
void WriteWithStretch(const std::string& path, const std::string& bytes, char byte,
                      const std::string& tail) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  const std::string piece(kPieceKept, byte);
  for (std::uint64_t written = 0; written < kLongStretch; written += piece.size()) file << piece;
  file << tail;
}

std::string SetAsideLine(const std::string& why) {
  return "*** Vortane set aside, pass 1: " + why + "\r\n";
}

// A piece that goes aside: its first bytes as they stand, the bytes of the
// hole up to what a piece keeps, and the line that says how many more there
// were.
std::string PieceSetAside(const std::string& why, const std::string& first,
                          std::uint64_t piece_length) {
  return SetAsideLine(why) + first + std::string(kPieceKept - first.size(), '\0') + "\r\n" +
         SetAsideLine(std::to_string(piece_length - kPieceKept) + " more bytes not kept");
}

// A body line of 200 MB and 200 MB after an end-of-file mark are set aside
// as they are read: the message is filed cut, and the reject file holds the
// first megabyte of each as the capture does.
TEST_F(BoundedMemoryTest, LongStretchesOfTheCaptureAreSetAsideInBoundedMemory) {
  // The body holds "first" and its line end, so the long line keeps
  // 32767 - 7 - 2 = 32758 of its bytes.
  const std::string body_start = kMessage + "first\r\n";
  const std::uint64_t cut_length = kLongStretch + 2 - 32758;
  const std::string marked = kMessage + "73\r\n\x1a";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    bool next_filed;
    std::string reject;  // empty: none
  };
  const std::vector<Case> cases = {
      {"a body line of 200 MB",
       [&](const std::string& path) {
         WriteWithStretch(path, body_start, 'x', "\r\n" + kNextMessage);
       },
       true,
       PieceSetAside("the cut end of an over-long line", std::string(kPieceKept, 'x'), cut_length)},
      // Past the mark lie a line of text and a hole.
      {"200 MB after an end-of-file mark",
       [&](const std::string& path) {
         WriteWithHole(path, marked + "after the mark\r\n", marked.size() + kLongStretch, "z");
       },
       false, PieceSetAside("after the end-of-file mark", "after the mark\r\n", kLongStretch + 1)},
      {"200 MB of end-of-file marks after the mark",
       [&](const std::string& path) { WriteWithStretch(path, marked, '\x1a', ""); }, false, ""},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    fs::remove_all(In("MSG/DATA"));
    fs::create_directories(In("MSG/DATA"));
    fs::remove(In("VORTANE.REJ"));
    fs::remove(In("LASTDATA"));
    each.write(In("VORTANE.MSG"));

    const CommandResult result = RunLimited();

    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(In("ERROR.LOG")));
    EXPECT_FALSE(fs::exists(In("VORTANE.MSG")));
    EXPECT_TRUE(fs::exists(In("MSG/DATA/DATA.001")));
    EXPECT_EQ(fs::exists(In("MSG/DATA/DATA.002")), each.next_filed);
    if (each.reject.empty()) {
      EXPECT_FALSE(fs::exists(In("VORTANE.REJ")));
    } else {
      const std::string reject = ReadWholeFile(In("VORTANE.REJ"));
      EXPECT_EQ(reject.size(), each.reject.size());
      EXPECT_TRUE(reject == each.reject) << "the reject file's bytes differ";
    }
    fs::remove(In("VORTANE.MSG"));
  }
}

// A journal of 160 MB that holds no line, beside a capture it could belong
// to, is read no further than its first line: the run files the capture as
// if there were none.
TEST_F(BoundedMemoryTest, AJournalIsReadNoFurtherThanItsFirstLineThatIsNotWhole) {
  const std::string journal = In(".vortane-journal-VORTANE.MSG");
  fs::resize_file(In("VORTANE.MSG"), std::uint64_t{20} << 20);
  std::ofstream(journal, std::ios::binary).close();
  fs::resize_file(journal, std::uint64_t{160} << 20);

  const CommandResult result = RunLimited();

  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_FALSE(fs::exists(In("ERROR.LOG")));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_FALSE(fs::exists(In("VORTANE.MSG")));
  EXPECT_TRUE(fs::exists(In("MSG/DATA/DATA.001")));
}

}  // namespace
}  // namespace vortane::testing
