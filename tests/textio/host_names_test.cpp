/*
 * Checks that HostNames, which keeps standard forms between calls, gives the same answer from
 * StandardFormOf as from a plain Standardize. Two objects share one host: names serves the whole
 * sequence through StandardFormOf, while fresh works out the expected error and form with
 * Standardize at each step.
 */
#include "textio/host_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix_host_files.h"
#include "support/temp_station.h"

namespace vortane::testing {
namespace {

// The kept forms are those Standardize gives, whichever names come between:
// more names than are kept, one of them again and again, and a bad one.
TEST(HostNamesTest, KeptStandardFormsAreThoseOfTheirNames) {
  TempStation station;
  PosixHostFiles host(station.Directory());
  HostNames names(host);
  HostNames fresh(host);
  const std::vector<std::string> sequence = {
      "LASTDATA",
      "MSG\\DATA\\DATA.001",
      "msg\\data\\data0.idx",
      "LASTDATA",
      "C:\\LOG\\X.LOG",
      "MSG\\DATA\\DATA.002",
      "MSG\\DATA\\DATA0.IDX",
      "..\\UP.TXT",
      "bbs/sale/S.005",
      "LASTDATA",
      "MSG\\DATA\\DATA.001",
      "msg\\data\\data0.idx",
  };
  for (const std::string& name : sequence) {
    HostError error;
    const StandardName& kept = names.StandardFormOf(name, &error);
    StandardName expected;
    EXPECT_EQ(error, fresh.Standardize(name, &expected)) << name;
    EXPECT_EQ(kept.text, expected.text) << name;
    EXPECT_EQ(kept.host_directory, expected.host_directory) << name;
    EXPECT_EQ(kept.bare_name, expected.bare_name) << name;
    EXPECT_EQ(kept.directory_parts, expected.directory_parts) << name;
  }
  HostError error;
  // The plus sign is forbidden in a name, so this call throws; the two look-ups after it show that
  // the failure leaves good names with their right forms.
  EXPECT_THROW(static_cast<void>(names.StandardFormOf("MSG\\DATA\\A+B", &error)), Failure);
  EXPECT_EQ(names.StandardFormOf("LASTDATA", &error).bare_name, "LASTDATA");
  EXPECT_EQ(names.StandardFormOf("MSG\\DATA\\DATA.002", &error).bare_name, "DATA.002");
}

}  // namespace
}  // namespace vortane::testing
