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

}  // namespace
}  // namespace vortane
