#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/shell_command.h"

namespace vortane::testing {

inline std::string BinaryPath() {
  const char* path = std::getenv("VORTANE_BINARY");
  return path != nullptr ? path : VORTANE_BINARY_PATH;
}

inline std::string SourcePath() {
  const char* path = std::getenv("VORTANE_SOURCE");
  return path != nullptr ? path : VORTANE_SOURCE_DIR;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The words that start a command under a faked clock (a libfaketime
// FAKETIME text: "1994-03-14 12:05:00" stands the clock still, "+0 x100" runs
// it a hundred times as fast). The library is preloaded directly: the
// faketime command keeps a named semaphore per process id that a killed run
// leaves behind, and a later run given that id again fails to start. Empty
// without faketime.
inline std::string FakedClock(const std::string& faketime) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/usr/lib", ignored)) {
    const fs::path library = entry.path() / "faketime" / "libfaketime.so.1";
    if (fs::exists(library, ignored)) {
      return "LD_PRELOAD='" + library.string() + "' FAKETIME='" + faketime + "' ";
    }
  }
  return HaveCommand("faketime") ? "faketime -f '" + faketime + "' " : "";
}

struct CommandResult {
  int status = -1;
  std::string output;
  std::string errors;  // empty unless collected apart from the output
};

enum class ErrorOutput { kWithOutput, kApart };

// Runs a shell command in a directory with no standard input; collects its
// standard output and standard error, into one text or each into its own.
inline CommandResult RunCommandIn(const std::string& directory, const std::string& command,
                                  ErrorOutput errors = ErrorOutput::kWithOutput) {
  const std::string base =
      directory + "/../" + std::filesystem::path(directory).filename().string();
  const std::string output_path = base + ".out";
  const std::string errors_path = base + ".err";
  const std::string redirect_errors =
      errors == ErrorOutput::kApart ? " 2>'" + errors_path + "'" : " 2>&1";
  // The sanitizer runtime must not object to the clock library loaded first.
  const std::string line = "cd '" + directory +
                           "' && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                           "verify_asan_link_order=0 " +
                           command + " </dev/null >'" + output_path + "'" + redirect_errors;
  const int raw = std::system(line.c_str());
  CommandResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.output = ReadWholeFile(output_path);
  result.errors = ReadWholeFile(errors_path);
  std::filesystem::remove(output_path);
  std::filesystem::remove(errors_path);
  return result;
}

}  // namespace vortane::testing
