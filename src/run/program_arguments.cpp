#include "run/program_arguments.h"

#include <cstddef>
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
    if (option == "--check") {
      result.action = ProgramAction::kCheck;
      continue;
    }
    if (option == "-q" || option == "--quiet") {
      result.quiet = true;
      continue;
    }
    if (option == "--drive" || option.starts_with("--drive=")) {
      std::string_view mapping_text;
      if (option == "--drive") {
        if (++next == arguments.size()) return UsageError("option --drive needs X=DIR");
        mapping_text = arguments[next];
      } else {
        mapping_text = option.substr(std::string_view("--drive=").size());
      }
      DriveMapping mapping;
      if (!ReadDriveMapping(mapping_text, &mapping)) {
        return UsageError("option --drive needs a drive letter, = and an absolute directory (" +
                          std::string(mapping_text) + ")");
      }
      result.drives.push_back(std::move(mapping));
      continue;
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
