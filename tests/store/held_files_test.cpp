#include "store/held_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace vortane {
namespace {

// A batch holds the message files of one directory, whose paths differ only
// in their last digits: their hashes must still spread over the low bits a
// table's slot is taken by, whatever the station's path.
TEST(NameHashTest, PathsThatDifferInTheirLastDigitsTakeDifferentSlots) {
  for (const std::string base : {"/A/", "/TMP/PROF/RUN/", "/DEV/SHM/X/", "/SRV/BBS/STATION/"}) {
    std::set<std::size_t> slots;
    for (int number = 400; number < 464; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "MSG/DATA/DATA.%03d", number);
      slots.insert(NameHash{}(base + name) & 255);
    }
    // 64 names thrown at random into 256 slots take about 57 of them.
    EXPECT_GE(slots.size(), 48U) << base;
  }
}

// Find is asked for the same few files again and again, and for a file as
// it opens and again as it closes: whatever it remembers of earlier answers,
// it finds every file held, and none missed before and held since, none of
// a cleared batch and no other file in a record's place.
TEST(HeldFilesTest, FindGivesEveryHeldFileAndNoOther) {
  HeldFiles held;
  const auto found = [&](const std::string& identity) {
    const HeldFile* file = held.Find(identity);
    return file == nullptr ? std::string("-") : file->identity;
  };
  EXPECT_EQ(found("/S/A"), "-");
  EXPECT_EQ(found("/S/A"), "-");
  held.Add("/S/A");
  EXPECT_EQ(found("/S/A"), "/S/A");
  const std::string names[] = {"/S/B", "/S/C", "/S/D", "/S/E", "/S/F", "/S/G"};
  for (const std::string& name : names) {
    EXPECT_EQ(found(name), "-");
    held.Add(name);
  }
  for (const char* name : {"/S/G", "/S/A", "/S/C", "/S/F", "/S/B", "/S/D", "/S/E", "/S/A"}) {
    EXPECT_EQ(found(name), name);
  }
  EXPECT_EQ(found("/S/H"), "-");
  held.Clear();
  EXPECT_EQ(found("/S/A"), "-");
  held.Add("/S/B");
  EXPECT_EQ(found("/S/A"), "-");
  EXPECT_EQ(found("/S/B"), "/S/B");
  EXPECT_EQ(found("/S/C"), "-");
}

}  // namespace
}  // namespace vortane
