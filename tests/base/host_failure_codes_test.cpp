/*
 * Checks how host errno values become the program's failure codes, and which of them count as a
 * missing directory. One table-driven test passes each errno through the mapping function of the
 * step that met it and compares the code of the result; a second test covers the helpers that
 * classify an error or take one from a call's result.
 */
#include "base/host_failure_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace vortane::testing {
namespace {

TEST(HostFailureCodesTest, EachStepMapsTheHostErrorToItsFailure) {
  using Table = std::function<FailureCode(HostError)>;
  const auto open_in = [](OpenMode mode) {
    // The mode is captured by value because the returned function outlives this call; binding it
    // gives OpenFailureCode the one-argument shape of the other steps' functions.
    return [mode](HostError error) { return OpenFailureCode(error, mode); };
  };
  struct Row {
    std::string step;
    Table table;
    int error;
    ErrorCode code;
  };
  // The same errno can map differently by step and mode: ELOOP is kFileNotFound on a read open,
  // kTooManyFiles on a write open, kPathFileAccessError on an append open and kDeviceIoError in a
  // search.
  const std::vector<Row> rows = {
      {"read open", open_in(OpenMode::kRead), ENOENT, kFileNotFound},
      {"write open", open_in(OpenMode::kWrite), ENOENT, kPathNotFound},
      {"append open", open_in(OpenMode::kAppend), ENOTDIR, kPathNotFound},
      {"read open", open_in(OpenMode::kRead), EISDIR, kPathFileAccessError},
      {"write open", open_in(OpenMode::kWrite), EROFS, kPermissionDenied},
      {"read open", open_in(OpenMode::kRead), ELOOP, kFileNotFound},
      {"write open", open_in(OpenMode::kWrite), ELOOP, kTooManyFiles},
      {"append open", open_in(OpenMode::kAppend), EDQUOT, kTooManyFiles},
      {"append open", open_in(OpenMode::kAppend), ELOOP, kPathFileAccessError},
      {"write-out", WriteOutFailureCode, EFBIG, kDiskFull},
      {"write-out", WriteOutFailureCode, EBUSY, kPermissionDenied},
      {"write-out", WriteOutFailureCode, EBADF, kPathFileAccessError},
      {"write-out", WriteOutFailureCode, EINTR, kDeviceIoError},
      {"rename", RenameFailureCode, ENOTDIR, kPathNotFound},
      {"rename", RenameFailureCode, EMLINK, kDiskFull},
      {"rename", RenameFailureCode, ENOTEMPTY, kPathFileAccessError},
      {"rename", RenameFailureCode, ENOSPC, kDiskFull},
      {"read", ReadFailureCode, EISDIR, kPathFileAccessError},
      {"read", ReadFailureCode, EAGAIN, kPermissionDenied},
      {"read", ReadFailureCode, EINVAL, kDeviceIoError},
      {"delete", DeleteFailureCode, EROFS, kPermissionDenied},
      {"delete", DeleteFailureCode, EIO, kDeviceIoError},
      {"delete", DeleteFailureCode, EACCES, kFileNotFound},
      {"search", SearchFailureCode, EPERM, kPathFileAccessError},
      {"search", SearchFailureCode, ENAMETOOLONG, kBadFileName},
      {"search", SearchFailureCode, ETXTBSY, kPermissionDenied},
      {"search", SearchFailureCode, ENFILE, kTooManyFiles},
      {"search", SearchFailureCode, ELOOP, kDeviceIoError},
  };
  for (const Row& row : rows) {
    // A mismatch does not stop the loop, so the step and errno are printed to tell which row
    // failed.
    EXPECT_EQ(row.table(HostError{row.error}).code, row.code)
        << row.step << ", errno " << row.error;
  }
}

TEST(HostFailureCodesTest, OnlyAMissingNameOrDirectoryCountsAsNotThere) {
  EXPECT_TRUE(IsDirectoryMissing(HostError{ENOENT}));
  EXPECT_TRUE(IsDirectoryMissing(HostError{ENOTDIR}));
  EXPECT_FALSE(IsDirectoryMissing(HostError{EACCES}));
  // A negative result carries the errno negated, so -EIO gives EIO; a positive one such as 7 holds
  // no error.
  EXPECT_EQ(ErrorOf(-EIO), HostError{EIO});
  EXPECT_FALSE(ErrorOf(7));
}

}  // namespace
}  // namespace vortane::testing
