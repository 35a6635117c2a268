#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace vortane {

// Longest text the program handles.
inline constexpr std::size_t kTextLimit = 32767;

// The failure codes 1..255; those below are raised by the program's own
// steps, any other one may stand in the message table.
enum class ErrorCode : std::uint8_t {
  kNone = 0,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Each code goes by its name alone; it becomes a number only by CodeNumber.
using enum ErrorCode;

[[nodiscard]] constexpr int CodeNumber(ErrorCode code) { return static_cast<int>(code); }

// The failure code a text-file step gives, or none when it succeeded.
struct [[nodiscard]] FailureCode {
  ErrorCode code = ErrorCode::kNone;
  explicit operator bool() const { return code != ErrorCode::kNone; }
  bool operator==(const FailureCode&) const = default;
};

// The one failure type, on its way to the error trap: its code and the file
// of the failing step, empty while no step has named one.
class Failure : public std::exception {
 public:
  explicit Failure(ErrorCode code, std::string file = {}) : code_(code), file_(std::move(file)) {}
  ErrorCode code() const { return code_; }
  const std::string& file() const { return file_; }
  // The step that named a file gives it to a failure of its own that names
  // none.
  void NameFileIfNone(std::string_view file) {
    if (file_.empty()) file_ = file;
  }
  const char* what() const noexcept override { return "vortane failure"; }

 private:
  ErrorCode code_;
  std::string file_;
};

[[noreturn]] inline void RaiseFailure(ErrorCode code, std::string_view file = {}) {
  throw Failure(code, std::string(file));
}
[[noreturn]] inline void RaiseFailure(FailureCode failure, std::string_view file = {}) {
  RaiseFailure(failure.code, file);
}

// Runs a step that uses the named file: each of its failures that names no
// file names this one, running out of memory included.
template <typename Step>
decltype(auto) NamingFile(std::string_view file, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (Failure& failure) {
    failure.NameFileIfNone(file);
    throw;
  } catch (const std::bad_alloc&) {
    RaiseFailure(ErrorCode::kOutOfStringSpace, file);
  }
}

}  // namespace vortane
