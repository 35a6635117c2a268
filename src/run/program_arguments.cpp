#include "run/program_arguments.h"

#include <cstddef>
#include <string_view>

namespace vortane {
namespace {

ProgramArguments UsageError(std::string problem) {
  ProgramArguments result;
  result.action = ProgramAction::kUsageError;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

ProgramArguments ReadProgramArguments(const std::vector<std::string>& arguments) {
  ProgramArguments result;
  std::size_t next = 0;
  for (; next < arguments.size(); ++next) {
    const std::string_view option = arguments[next];
    if (option.empty() || option.front() != '-') break;
    if (option == "--") {
      ++next;
      break;
    }
    if (option == "-h" || option == "--help") {
      result.action = ProgramAction::kShowHelp;
      return result;
    }
    if (option == "-V" || option == "--version") {
      result.action = ProgramAction::kShowVersion;
      return result;
    }
    std::string directory;
    if (option == "-C" || option == "--directory") {
      if (++next == arguments.size()) {
        return UsageError("option " + std::string(option) + " needs a directory");
      }
      directory = arguments[next];
    } else if (option.starts_with("--directory=")) {
      directory = option.substr(std::string_view("--directory=").size());
    } else if (option.starts_with("-C")) {
      directory = option.substr(2);
    } else {
      return UsageError("unknown option " + std::string(option));
    }
    if (directory.empty()) return UsageError("option -C needs a directory");
    result.directories.push_back(directory);
  }
  for (std::size_t i = next; i < arguments.size(); ++i) {
    if (i > next) result.command_line += ' ';
    result.command_line += arguments[i];
  }
  return result;
}

}  // namespace vortane
