#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// The example service is sandboxed to an exposure of 2.0 or lower, as
// systemd rates it without a running systemd.
TEST(UnitsTest, TheServiceIsHardened) {
  if (!HaveCommand("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const ScratchDirectory scratch("vortane-units");
  fs::copy(SourcePath() + "/examples/systemd/vortane@.service",
           scratch.PathOf("vortane@SALE.service"));
  const CommandResult rated =
      RunCommandIn(scratch.Directory(),
                   "systemd-analyze security --offline=true --threshold=20 vortane@SALE.service");
  if (rated.output.find("Unknown option") != std::string::npos ||
      rated.output.find("unrecognized option") != std::string::npos) {
    GTEST_SKIP() << "this systemd-analyze cannot rate a unit offline";
  }
  EXPECT_EQ(rated.status, 0) << rated.output;
  EXPECT_NE(rated.output.find("Overall exposure level for vortane@SALE.service: "),
            std::string::npos)
      << rated.output;
}

}  // namespace
}  // namespace vortane::testing
