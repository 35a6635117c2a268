#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_host_files.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

constexpr std::uint32_t kRunUser = 4343;
constexpr std::uint32_t kOtherUser = 4242;

// The run works as a user of its own, so that its links and root's differ.
class HostOfRunUser : public PosixHostFiles {
 public:
  explicit HostOfRunUser(const std::string& directory) : PosixHostFiles(directory) {}
  std::uint32_t RunUser() override { return kRunUser; }
};

// A collecting program's user may write the station directory: only the
// run's own links and root's lead the run anywhere.
class FollowedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    scratch_.WriteFile("REAL/F.TXT", "real\n");
    scratch_.WriteFile("REAL/SUB/G.TXT", "g");
  }

  void Link(const std::string& name, const std::string& target, std::uint32_t owner) const {
    ::unlink(scratch_.PathOf(name).c_str());
    ASSERT_EQ(::symlink(target.c_str(), scratch_.PathOf(name).c_str()), 0);
    ASSERT_EQ(::lchown(scratch_.PathOf(name).c_str(), owner, 0), 0);
  }

  const ScratchDirectory scratch_{"vortane-links"};
};

// What a call through a link saw: the text it read or wrote, the size it
// found, the names it listed; "errno N" when it failed.
std::string Failed(int result) { return "errno " + std::to_string(-result); }

std::string ReadThrough(HostFiles& host, const std::string& path) {
  const int fd = host.Open(path, O_RDONLY, 0);
  if (fd < 0) return Failed(fd);
  char bytes[16] = {};
  const long got = host.Read(fd, bytes, sizeof bytes);
  host.Close(fd);
  return std::string(bytes, static_cast<std::size_t>(std::max(got, 0L)));
}

std::string WriteThrough(HostFiles& host, const std::string& path) {
  const int fd = host.Open(path, O_WRONLY, 0);
  if (fd < 0) return Failed(fd);
  const long put = host.Write(fd, "W", 1);
  host.Close(fd);
  return put == 1 ? "wrote" : Failed(static_cast<int>(put));
}

std::string StatThrough(HostFiles& host, const std::string& path) {
  HostStat stat;
  const int result = host.Stat(path, &stat);
  if (result < 0) return Failed(result);
  return (stat.is_directory ? "directory of " : "file of ") + std::to_string(stat.size);
}

std::string ListThrough(HostFiles& host, const std::string& path) {
  std::vector<std::string> names;
  const int result = host.ListDirectory(path, &names);
  if (result < 0) return Failed(result);
  std::sort(names.begin(), names.end());
  std::string listed;
  for (const auto& name : names) listed += name + " ";
  return listed;
}

TEST_F(FollowedLinksTest, ALinkIsFollowedOnlyWhenItsOwnerIsTheRunsUserOrRoot) {
  struct Call {
    const char* name;
    std::function<std::string(HostFiles&, const std::string&)> through;
    const char* as_last_part;       // a path whose last part is the link
    const char* as_directory_part;  // a path with the link as a directory
    // What the call sees where it follows the link (the start of it), as
    // the last part and as a directory part.
    const char* seen_last;
    const char* seen_directory;
    const char* file_after;  // REAL/F.TXT, where it follows the link
  };
  // FILE names REAL/F.TXT, DIR names REAL.
  const std::vector<Call> calls = {
      {"open to read", ReadThrough, "FILE", "DIR/F.TXT", "real\n", "real\n", "real\n"},
      {"open to write", WriteThrough, "FILE", "DIR/F.TXT", "wrote", "wrote", "Weal\n"},
      {"stat", StatThrough, "FILE", "DIR/F.TXT", "file of 5", "file of 5", "real\n"},
      {"stat of a directory", StatThrough, "DIR/", "DIR/SUB/", "directory of ", "directory of ",
       "real\n"},
      {"list", ListThrough, "DIR", "DIR/SUB", "F.TXT SUB ", "G.TXT ", "real\n"},
  };
  struct Owner {
    const char* name;
    std::uint32_t user;
    bool followed;
  };
  const std::vector<Owner> owners = {
      {"the run's user", kRunUser, true}, {"root", 0, true}, {"another user", kOtherUser, false}};
  for (const Call& call : calls) {
    for (const Owner& owner : owners) {
      for (const bool last : {true, false}) {
        SCOPED_TRACE(std::string(call.name) + ", a link of " + owner.name +
                     (last ? " as the last part" : " as a directory part"));
        scratch_.WriteFile("REAL/F.TXT", "real\n");
        Link("FILE", "REAL/F.TXT", owner.user);
        Link("DIR", scratch_.PathOf("REAL"), owner.user);
        HostOfRunUser host(scratch_.Directory());
        const std::string path = scratch_.PathOf(last ? call.as_last_part : call.as_directory_part);

        const std::string seen = call.through(host, path);
        const std::optional<RefusedLink> refused = host.TakeRefusedLink();
        if (owner.followed) {
          EXPECT_EQ(seen.rfind(last ? call.seen_last : call.seen_directory, 0), 0u) << seen;
          EXPECT_EQ(scratch_.ReadFile("REAL/F.TXT"), call.file_after);
          EXPECT_FALSE(refused.has_value());
        } else {
          EXPECT_EQ(seen, Failed(-EACCES));
          EXPECT_EQ(scratch_.ReadFile("REAL/F.TXT"), "real\n");
          // The link itself, named by the path up to it.
          const std::string link = path.substr(0, path.find('/', scratch_.Directory().size() + 1));
          EXPECT_EQ(refused.value_or(RefusedLink{}).path, link);
          EXPECT_EQ(refused.value_or(RefusedLink{}).owner, kOtherUser);
        }
      }
    }
  }
}

// Each link on the way is judged, wherever it points: a link of the run's
// own that leads to another user's link is refused at that one.
TEST_F(FollowedLinksTest, EveryLinkOnTheWayIsJudged) {
  Link("OTHERS", "REAL", kOtherUser);
  Link("OWN", "OTHERS/SUB", kRunUser);
  Link("UP", "REAL/SUB/../F.TXT", kRunUser);
  Link("ROOTS", scratch_.PathOf("UP"), 0);
  HostOfRunUser host(scratch_.Directory());
  EXPECT_EQ(ReadThrough(host, scratch_.PathOf("ROOTS")), "real\n");
  EXPECT_EQ(ReadThrough(host, scratch_.PathOf("OWN/G.TXT")), Failed(-EACCES));
  EXPECT_EQ(host.TakeRefusedLink()->path, scratch_.PathOf("OTHERS"));
  EXPECT_EQ(StatThrough(host, scratch_.PathOf("OWN")), Failed(-EACCES));
  EXPECT_EQ(host.TakeRefusedLink()->path, scratch_.PathOf("OTHERS"));
  EXPECT_FALSE(host.TakeRefusedLink().has_value());
}

TEST_F(FollowedLinksTest, ALoopOfLinksEndsAndACallThatFollowsNoneStaysAsItWas) {
  Link("LOOP", "LOOP", kRunUser);
  Link("FILE", "REAL/F.TXT", kRunUser);
  HostOfRunUser host(scratch_.Directory());
  EXPECT_EQ(ReadThrough(host, scratch_.PathOf("LOOP")), Failed(-ELOOP));
  EXPECT_EQ(StatThrough(host, scratch_.PathOf("LOOP/F.TXT")), Failed(-ELOOP));
  EXPECT_EQ(host.Open(scratch_.PathOf("FILE"), O_WRONLY | O_NOFOLLOW, 0), -ELOOP);
  HostStat entry;
  ASSERT_EQ(host.StatEntry(scratch_.PathOf("FILE"), &entry), 0);
  EXPECT_TRUE(entry.is_link);
  EXPECT_EQ(entry.owner, kRunUser);
  EXPECT_EQ(host.Rename(scratch_.PathOf("FILE"), scratch_.PathOf("MOVED")), 0);
  EXPECT_EQ(scratch_.ReadFile("REAL/F.TXT"), "real\n");
  EXPECT_FALSE(host.TakeRefusedLink().has_value());
}

}  // namespace
}  // namespace vortane::testing
