/*
 * Runs PosixHostFiles against a real directory made by TempStation, so the expected values are
 * what the operating system itself gives back. Each test builds its own station and hands full
 * paths from PathOf to the host, while the station's own helpers set up files and read them back
 * independently of the calls being tested. The calls return zero or a count on success and a
 * negative errno on failure, and details come back through a HostStat or a string. The first test
 * is one sequence in which later checks depend on the files that earlier steps left behind.
 */
#include "platform/posix_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_station.h"

namespace vortane::testing {
namespace {

TEST(PosixHostFilesTest, FileCallsOnARealDirectory) {
  TempStation station;
  PosixHostFiles host(station.Directory());
  const std::string path = station.PathOf("A.TXT");

  const int fd = host.Open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.Write(fd, "hello", 5), 5);
  // The write left the offset at 5; from offset 1 only four bytes remain, so the read of 8 comes
  // back short with "ello".
  EXPECT_EQ(host.Seek(fd, 1, SEEK_SET), 1);
  char buffer[8] = {};
  EXPECT_EQ(host.Read(fd, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(host.Truncate(fd, 2), 0);
  EXPECT_EQ(host.Fsync(fd), 0);
  EXPECT_EQ(host.SyncFileSystem(fd), 0);
  EXPECT_EQ(host.Close(fd), 0);
  EXPECT_EQ(station.ReadFile("A.TXT"), "he");

  ::chmod(path.c_str(), 0640);
  HostStat stat;
  ASSERT_EQ(host.Stat(path, &stat), 0);
  EXPECT_TRUE(stat.is_regular);
  EXPECT_FALSE(stat.is_directory);
  EXPECT_TRUE(stat.owner_writable);
  // The mode comes from the chmod, since the 0644 given to Open is subject to the process's umask.
  EXPECT_EQ(stat.permissions, 0640u);
  EXPECT_EQ(stat.size, 2u);
  EXPECT_NE(stat.inode, 0u);
  station.MakeReadOnly("A.TXT");
  ASSERT_EQ(host.Stat(path, &stat), 0);
  EXPECT_FALSE(stat.owner_writable);

  EXPECT_EQ(stat.links, 1u);
  station.WriteFile("C.TXT", "c");
  // This is the inode of the read-only A.TXT; finding it under C.TXT after the exchange shows that
  // the names were swapped and no bytes were copied.
  const std::uint64_t inode = stat.inode;
  EXPECT_EQ(host.Exchange(path, station.PathOf("C.TXT")), 0);
  EXPECT_EQ(station.ReadFile("A.TXT"), "c");
  ASSERT_EQ(host.Stat(station.PathOf("C.TXT"), &stat), 0);
  EXPECT_EQ(stat.inode, inode);
  EXPECT_EQ(host.Exchange(path, station.PathOf("GONE.TXT")), -ENOENT);
  // C.TXT now names the read-only file; removing it needs write permission on the directory, not
  // on the file.
  EXPECT_EQ(host.Unlink(station.PathOf("C.TXT")), 0);

  EXPECT_EQ(host.Rename(path, station.PathOf("B.TXT")), 0);
  station.MakeDirectory("SUB");
  std::vector<std::string> names;
  ASSERT_EQ(host.ListDirectory(station.Directory(), &names), 0);
  // A directory is listed in no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "SUB"}));
  ASSERT_EQ(host.Stat(station.PathOf("SUB"), &stat), 0);
  EXPECT_TRUE(stat.is_directory);
  EXPECT_EQ(host.Unlink(station.PathOf("B.TXT")), 0);
}

// Paths named in turn, each in a directory, a directory below it, or one
// whose name begins as another's does: every call finds the file of its own
// path, whichever directory the call before named.
TEST(PosixHostFilesTest, EachPathFindsItsOwnDirectoryWhicheverWasNamedBefore) {
  TempStation station;
  station.MakeDirectory("A/B");
  station.MakeDirectory("AB");
  // The contents are 3, 1, 4, 2 and 5 bytes long, so the size alone tells which file a look-up
  // reached.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"F", "top"}, {"A/F", "a"}, {"A/B/F", "a, b"}, {"AB/F", "ab"}, {"A/BF", "a, bf"}};
  for (const auto& [path, bytes] : files) station.WriteFile(path, bytes);
  PosixHostFiles host(station.Directory());
  const std::vector<std::string> order = {"A/F",  "A/B/F", "A/F", "AB/F", "A/BF", "F",
                                          "A/BF", "A/B/F", "F",   "AB/F", "A/F"};
  for (const std::string& path : order) {
    SCOPED_TRACE(path);
    HostStat stat;
    ASSERT_EQ(host.Stat(station.PathOf(path), &stat), 0);
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const auto& named) { return named.first == path; });
    EXPECT_EQ(stat.size, file->second.size());
    // A missing name beside the file just found must still be refused.
    EXPECT_EQ(host.Stat(station.PathOf(path) + "X", &stat), -ENOENT);
  }
  // Once forgotten, a directory is found anew.
  host.ForgetDirectories();
  HostStat stat;
  ASSERT_EQ(host.Stat(station.PathOf("A/B/F"), &stat), 0);
  EXPECT_EQ(stat.size, 4u);
}

TEST(PosixHostFilesTest, RefusalsComeBackAsNegativeErrno) {
  TempStation station;
  PosixHostFiles host(station.Directory());
  HostStat stat;
  std::vector<std::string> names;
  EXPECT_EQ(host.Open(station.PathOf("NONE"), O_RDONLY, 0), -ENOENT);
  EXPECT_EQ(host.Stat(station.PathOf("NONE"), &stat), -ENOENT);
  EXPECT_EQ(host.Unlink(station.PathOf("NONE")), -ENOENT);
  EXPECT_EQ(host.ListDirectory(station.PathOf("NONE"), &names), -ENOENT);
  EXPECT_EQ(host.Rename(station.PathOf("NONE"), station.PathOf("X")), -ENOENT);
  EXPECT_EQ(host.Read(-1, nullptr, 0), -EBADF);
  EXPECT_EQ(host.Close(-1), -EBADF);
}

TEST(PosixHostFilesTest, WorkingDirectoryIsTheOneGivenOrTheProcesses) {
  std::string path;
  ASSERT_EQ(PosixHostFiles("/some/station").WorkingDirectory(&path), 0);
  EXPECT_EQ(path, "/some/station");
  char own[4096];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  // The path still holds the first answer here, so the next check also shows that it was replaced.
  ASSERT_EQ(PosixHostFiles().WorkingDirectory(&path), 0);
  EXPECT_EQ(path, own);
}

}  // namespace
}  // namespace vortane::testing
