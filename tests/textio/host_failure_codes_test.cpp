/*
 * Checks the functions that turn a host errno into the failure code a run raises, with one
 * function per step: open, write-out, rename, read, delete and search. A table pairs a step's
 * function with an errno and the code expected of it, and one loop runs the rows. An errno can
 * give different codes in different steps, so a row means something only together with its step. A
 * second test covers the helpers that recognise a missing directory and read an error out of a
 * call's result.
 */
#include "textio/host_failure_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace vortane::testing {
namespace {

TEST(HostFailureCodesTest, EachStepMapsTheHostErrorToItsFailure) {
  using Table = std::function<FailureCode(HostError)>;
  // OpenFailureCode needs the mode besides the error, so this binds the mode and leaves a function
  // of one argument that fits Table like the other steps' functions. The mode matters: ELOOP gives
  // kFileNotFound for a read, kTooManyFiles for a write and kPathFileAccessError for an append.
  const auto open_in = [](OpenMode mode) {
    return [mode](HostError error) { return OpenFailureCode(error, mode); };
  };
  struct Row {
    std::string step;
    Table table;
    int error;
    ErrorCode code;
  };
  const std::vector<Row> rows = {
      {"read open", open_in(OpenMode::kRead), ENOENT, ErrorCode::kFileNotFound},
      {"write open", open_in(OpenMode::kWrite), ENOENT, ErrorCode::kPathNotFound},
      {"append open", open_in(OpenMode::kAppend), ENOTDIR, ErrorCode::kPathNotFound},
      {"read open", open_in(OpenMode::kRead), EISDIR, ErrorCode::kPathFileAccessError},
      {"write open", open_in(OpenMode::kWrite), EROFS, ErrorCode::kPermissionDenied},
      {"read open", open_in(OpenMode::kRead), ELOOP, ErrorCode::kFileNotFound},
      {"write open", open_in(OpenMode::kWrite), ELOOP, ErrorCode::kTooManyFiles},
      {"append open", open_in(OpenMode::kAppend), EDQUOT, ErrorCode::kTooManyFiles},
      {"append open", open_in(OpenMode::kAppend), ELOOP, ErrorCode::kPathFileAccessError},
      {"write-out", WriteOutFailureCode, EFBIG, ErrorCode::kDiskFull},
      {"write-out", WriteOutFailureCode, EBUSY, ErrorCode::kPermissionDenied},
      {"write-out", WriteOutFailureCode, EBADF, ErrorCode::kPathFileAccessError},
      {"write-out", WriteOutFailureCode, EINTR, ErrorCode::kDeviceIoError},
      {"rename", RenameFailureCode, ENOTDIR, ErrorCode::kPathNotFound},
      {"rename", RenameFailureCode, EMLINK, ErrorCode::kDiskFull},
      {"rename", RenameFailureCode, ENOTEMPTY, ErrorCode::kPathFileAccessError},
      {"rename", RenameFailureCode, ENOSPC, ErrorCode::kDiskFull},
      {"read", ReadFailureCode, EISDIR, ErrorCode::kPathFileAccessError},
      {"read", ReadFailureCode, EAGAIN, ErrorCode::kPermissionDenied},
      {"read", ReadFailureCode, EINVAL, ErrorCode::kDeviceIoError},
      {"delete", DeleteFailureCode, EROFS, ErrorCode::kPermissionDenied},
      {"delete", DeleteFailureCode, EIO, ErrorCode::kDeviceIoError},
      {"delete", DeleteFailureCode, EACCES, ErrorCode::kFileNotFound},
      {"search", SearchFailureCode, EPERM, ErrorCode::kPathFileAccessError},
      {"search", SearchFailureCode, ENAMETOOLONG, ErrorCode::kBadFileName},
      {"search", SearchFailureCode, ETXTBSY, ErrorCode::kPermissionDenied},
      {"search", SearchFailureCode, ENFILE, ErrorCode::kTooManyFiles},
      {"search", SearchFailureCode, ELOOP, ErrorCode::kDeviceIoError},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.table(HostError{row.error}).code, row.code)
        << row.step << ", errno " << row.error;
  }
}

TEST(HostFailureCodesTest, OnlyAMissingNameOrDirectoryCountsAsNotThere) {
  EXPECT_TRUE(IsDirectoryMissing(HostError{ENOENT}));
  EXPECT_TRUE(IsDirectoryMissing(HostError{ENOTDIR}));
  EXPECT_FALSE(IsDirectoryMissing(HostError{EACCES}));
  // A negative result carries the errno negated, so -EIO gives EIO; a positive result such as 7 is
  // no error, and the HostError made from it tests false.
  EXPECT_EQ(ErrorOf(-EIO), HostError{EIO});
  EXPECT_FALSE(ErrorOf(7));
}

}  // namespace
}  // namespace vortane::testing
