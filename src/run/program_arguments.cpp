#include "run/program_arguments.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace vortane {
namespace {

ProgramArguments UsageError(std::string problem) {
  ProgramArguments result;
  result.action = ProgramAction::kUsageError;
  result.problem = std::move(problem);
  return result;
}

// "D=/srv/dos/d": a drive letter, "=" and an absolute host directory.
bool ReadDriveMapping(std::string_view text, DriveMapping* mapping) {
  if (text.size() < 3 || text[1] != '=' || text[2] != '/') return false;
  const char letter = text[0];
  if (letter >= 'a' && letter <= 'z') {
    mapping->letter = static_cast<char>(letter - 'a' + 'A');
  } else if (letter >= 'A' && letter <= 'Z') {
    mapping->letter = letter;
  } else {
    return false;
  }
  mapping->host_directory = std::string(text.substr(2));
  return true;
}

// The value of an option given as the next argument; empty when there is
// none.
std::optional<std::string_view> NextArgument(const std::vector<std::string>& arguments,
                                             std::size_t& next) {
  if (++next == arguments.size()) return std::nullopt;
  return arguments[next];
}

// --drive X=DIR or --drive=X=DIR: the mapping is added; a usage error when
// it is not one.
std::optional<ProgramArguments> ReadDriveOption(const std::vector<std::string>& arguments,
                                                std::size_t& next, ProgramArguments& result) {
  const std::string_view option = arguments[next];
  std::string_view mapping_text = option.substr(std::string_view("--drive").size());
  if (mapping_text.empty()) {
    const std::optional<std::string_view> value = NextArgument(arguments, next);
    if (!value) return UsageError("option --drive needs X=DIR");
    mapping_text = *value;
  } else {
    mapping_text.remove_prefix(1);
  }
  DriveMapping mapping;
  if (!ReadDriveMapping(mapping_text, &mapping)) {
    return UsageError("option --drive needs a drive letter, = and an absolute directory (" +
                      std::string(mapping_text) + ")");
  }
  result.drives.push_back(std::move(mapping));
  return std::nullopt;
}

// -C DIR, -CDIR, --directory DIR or --directory=DIR: the directory is added;
// a usage error for any other option, or a missing directory.
std::optional<ProgramArguments> ReadDirectoryOption(const std::vector<std::string>& arguments,
                                                    std::size_t& next, ProgramArguments& result) {
  const std::string_view option = arguments[next];
  std::string directory;
  if (option == "-C" || option == "--directory") {
    const std::optional<std::string_view> value = NextArgument(arguments, next);
    if (!value) return UsageError("option " + std::string(option) + " needs a directory");
    directory = *value;
  } else if (option.starts_with("--directory=")) {
    directory = option.substr(std::string_view("--directory=").size());
  } else if (option.starts_with("-C")) {
    directory = option.substr(2);
  } else {
    return UsageError("unknown option " + std::string(option));
  }
  if (directory.empty()) return UsageError("option -C needs a directory");
  result.directories.push_back(directory);
  return std::nullopt;
}

// Reads the option at next (moving next past its value); gives the finished
// result when the option ends the reading: help, version or a usage error.
std::optional<ProgramArguments> ReadOption(const std::vector<std::string>& arguments,
                                           std::size_t& next, ProgramArguments& result) {
  const std::string_view option = arguments[next];
  if (option == "-h" || option == "--help") {
    result.action = ProgramAction::kShowHelp;
    return result;
  }
  if (option == "-V" || option == "--version") {
    result.action = ProgramAction::kShowVersion;
    return result;
  }
  if (option == "--check") {
    result.action = ProgramAction::kCheck;
  } else if (option == "-q" || option == "--quiet") {
    result.quiet = true;
  } else if (option == "--drive" || option.starts_with("--drive=")) {
    return ReadDriveOption(arguments, next, result);
  } else {
    return ReadDirectoryOption(arguments, next, result);
  }
  return std::nullopt;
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
    if (std::optional<ProgramArguments> finished = ReadOption(arguments, next, result)) {
      return std::move(*finished);
    }
  }
  for (std::size_t i = next; i < arguments.size(); ++i) {
    if (i > next) result.command_line += ' ';
    result.command_line += arguments[i];
  }
  return result;
}

}  // namespace vortane
